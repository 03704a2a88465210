// The screen's own CSV export read back by the server's import over the screen's connection:
// 200 records exported from the grid, three of them edited in the file, the dry run and the
// stored change with its history rows, and a file with a refused line that stores nothing.
#include "ScreenFixture.h"

#include "ImportReport.h"
#include "RdmCSOSN.h"
#include "RdmCSOSNClient.h"
#include "TfrmCSOSN.h"

#include <QDate>
#include <QFile>
#include <QTemporaryDir>

namespace {

const QString kCsosn102 =
    QStringLiteral("102 - Tributada pelo Simples Nacional sem permissão de crédito");

class ImportScreenTest : public ScreenFixture {
protected:
    void SetUp() override {
        ScreenFixture::SetUp();
        // IE01's three entry assignments, and 197 more of group 002 dated a month each.
        for (int month = 0; month < 197; ++month) {
            const QDate start = QDate(2030, 1, 1).addMonths(month % 99);
            exec(QStringLiteral("INSERT INTO INCIDCSOSN (CDEMPRESA, CDINSCESTA, IDENTSAICSOSN, "
                                "IDENTRSAIDOP, CDTIPOOPER, CDPRODUTO, CDGRUPOFISC, "
                                "IDCSOSNINTEREST, CDFISCOPERSN, DTINIVIG, DTFIMVIG) VALUES ('01', "
                                "'IE01', 'E', 'E', '01', NULL, '002', '%1', '102', '%2', '%3')")
                     .arg(month < 99 ? QStringLiteral("N") : QStringLiteral("S"))
                     .arg(start.toString(Qt::ISODate),
                          start.addMonths(1).addDays(-1).toString(Qt::ISODate)));
        }
        loadFilter(QStringLiteral("01"), QStringLiteral("IE01"), false, QStringLiteral("01"));
        TApplication::dispatch([&] { form->cbbVigencia->SetItemIndex(1); });  // Todas
    }

    // The grid exported to CSV through the screen's menu: the file's lines.
    QStringList exported() {
        const QString path = dir.filePath(QStringLiteral("csosn.csv"));
        dialogs->saveNextTo(path);
        form->mnuExportar->trigger();
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        EXPECT_TRUE(bytes.startsWith("\xEF\xBB\xBF"));
        return QString::fromUtf8(bytes).split(QStringLiteral("\r\n"));
    }

    PacketCodec::ServerResult import(const QStringList& lines, const QString& apply) {
        return RdmCSOSNClient(*form->netCSOSN)
            .ImportCSOSN(lines.join(QStringLiteral("\r\n")), QStringLiteral("01"),
                         QStringLiteral("IE01"), QStringLiteral("E"), QStringLiteral("01"), apply);
    }

    QTemporaryDir dir;
};

}  // namespace

TEST_F(ImportScreenTest, ThreeRecordsEditedInTheExportAreThreeAlterationsStoredWithHistory) {
    QStringList lines = exported();
    ASSERT_EQ(lines.size(), 202);  // the heading, 200 records and the empty rest after the CRLF
    QList<int> edited;
    for (int i = 1; i < lines.size() && edited.size() < 3; i += 50)
        if (lines[i].contains(kCsosn102)) {
            lines[i].replace(kCsosn102, QStringLiteral("900 - Outros"));
            edited << i + 1;  // the editor's line number
        }
    ASSERT_EQ(edited.size(), 3);
    const QString history = scalar("SELECT COUNT(*) FROM HISTCSOSN");

    const PacketCodec::ServerResult dry = import(lines, RdmCSOSN::kDryRun);
    ASSERT_TRUE(dry.ok) << dry.message.toStdString();
    EXPECT_EQ(ImportReport::Summary::of(*dry.data).text(),
              QStringLiteral("0 inclusões, 3 alterações, 0 erros"));
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM INCIDCSOSN WHERE CDFISCOPERSN = '900' AND "
                     "CDINSCESTA = 'IE01'"),
              "0");

    const PacketCodec::ServerResult applied = import(lines, RdmCSOSN::kStore);
    ASSERT_TRUE(applied.ok) << applied.message.toStdString();
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM INCIDCSOSN WHERE CDFISCOPERSN = '900' AND "
                     "CDINSCESTA = 'IE01'"),
              "3");
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM HISTCSOSN"), QString::number(history.toInt() + 3));
    for (size_t r = 0; r < applied.data->rowCount(); ++r) {
        if (applied.data->text(r, ImportReport::SITUACAO) == ImportReport::kAlteration) {
            EXPECT_TRUE(edited.contains(applied.data->text(r, ImportReport::LINHA).toInt()));
        }
    }

    // The screen's new export of the stored change reads back unchanged.
    click(form->sbtVerificar);
    const PacketCodec::ServerResult again = import(exported(), RdmCSOSN::kDryRun);
    ASSERT_TRUE(again.ok) << again.message.toStdString();
    EXPECT_EQ(ImportReport::Summary::of(*again.data).unchanged, 200);
}

TEST_F(ImportScreenTest, ALineWithCsosn999StoresNothingAndTheRefusalNamesTheLine) {
    QStringList lines = exported();
    lines[1].replace(kCsosn102, QStringLiteral("900 - Outros"));
    lines[1].replace(
        QStringLiteral("101 - Tributada pelo Simples Nacional com permissão de crédito"),
        QStringLiteral("900 - Outros"));
    lines[120].replace(kCsosn102, QStringLiteral("999"));
    ASSERT_TRUE(lines[120].contains(QStringLiteral(";999;"))) << lines[120].toStdString();
    const QString before = scalar("SELECT COUNT(*) FROM HISTCSOSN");

    const PacketCodec::ServerResult applied = import(lines, RdmCSOSN::kStore);
    EXPECT_FALSE(applied.ok);
    EXPECT_TRUE(applied.message.contains(QStringLiteral("linha 121")))
        << applied.message.toStdString();
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM INCIDCSOSN WHERE CDFISCOPERSN = '900' AND "
                     "CDINSCESTA = 'IE01'"),
              "0");
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM HISTCSOSN"), before);
}
