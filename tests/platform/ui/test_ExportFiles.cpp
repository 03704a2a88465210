// The export's files and their progress: a PDF of many pages read back with the poppler tools,
// the progress from the first to the last row, a cancel that leaves nothing (and keeps a file
// that was there) in each format, and the real progress dialog, whose window repaints while the
// export runs and whose "Cancelar" stops it.
#include "Exception.h"
#include "ExportWithProgress.h"
#include "ProgramRun.h"
#include "QtDialogService.h"
#include "TProgressDialog.h"
#include "TableExport.h"
#include "UiFixture.h"

#include <QDir>
#include <QFile>
#include <QProgressDialog>
#include <QPushButton>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <minizip/unzip.h>

namespace {

// Rows made up on demand: "CLI000123" and a name, the row numbered in both; a fixture that
// holds no copy of its rows, as the grid's reader does not. delayUs slows each row down.
class NumberedRows : public TExportRows {
public:
    explicit NumberedRows(int count, int delayUs = 0) : count_(count), delayUs_(delayUs) {}
    int RowCount() const override { return count_; }
    void ReadRow(int row, QStringList& texts) const override {
        if (delayUs_ > 0)
            QThread::usleep(delayUs_);
        texts = {QStringLiteral("CLI%1").arg(row + 1, 6, 10, QLatin1Char('0')),
                 QStringLiteral("Cliente número %1").arg(row + 1)};
        if (row == 1)  // a text far wider than its column, with a line break inside
            texts[1] = QStringLiteral("Linha um\nlinha dois ") + QString(300, QLatin1Char('x'));
    }

private:
    int count_;
    int delayUs_;
};

const TExportHeading kHeading{QStringLiteral("Cadastro de Clientes"),
                              {QStringLiteral("Cidade: São Paulo")},
                              {QStringLiteral("Código"), QStringLiteral("Nome do cliente")}};

QByteArray contentOf(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QStringList filesIn(const QTemporaryDir& dir) {
    return QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
}

class ExportFilesTest : public UiFixture {
protected:
    void SetUp() override {
        UiFixture::SetUp();
        ASSERT_TRUE(dir.isValid());
    }
    QTemporaryDir dir;
};

// A PDF of many pages: whole and readable, one heading, column titles and page number per page,
// the first and the last row present, a long text cut short on one line.
TEST_F(ExportFilesTest, PdfOfManyPagesHasEveryPageHeadedAndEveryRow) {
    const QString pdftotext = QStandardPaths::findExecutable("pdftotext");
    const QString pdfinfo = QStandardPaths::findExecutable("pdfinfo");
    if (pdftotext.isEmpty() || pdfinfo.isEmpty())
        GTEST_SKIP() << "pdftotext and pdfinfo (poppler-utils) are not installed";
    const int rows = 2500;
    const QString path = dir.filePath("clientes.pdf");
    ASSERT_TRUE(ExportRows(kHeading, NumberedRows(rows), path));

    const ProgramRun info = runProgram(pdfinfo, {path}, 30000);
    ASSERT_EQ(info.exitCode, 0) << info.err.toStdString();
    const QRegularExpressionMatch pagesLine =
        QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(info.out);
    ASSERT_TRUE(pagesLine.hasMatch()) << info.out.toStdString();
    const int pages = pagesLine.captured(1).toInt();
    EXPECT_GT(pages, 10);
    EXPECT_LT(pages, rows / 20) << "fewer rows on a page than a line each takes";

    const ProgramRun text = runProgram(pdftotext, {"-layout", path, "-"}, 60000);
    ASSERT_EQ(text.exitCode, 0) << text.err.toStdString();
    const QStringList pageTexts = text.out.split(QLatin1Char('\f'), Qt::SkipEmptyParts);
    ASSERT_EQ(pageTexts.size(), pages);
    for (int p = 0; p < pages; ++p) {
        SCOPED_TRACE(p + 1);
        const QString& page = pageTexts[p];
        for (const QString& expected :
             {QStringLiteral("Cadastro de Clientes"), QStringLiteral("Cidade: São Paulo"),
              QStringLiteral("Emitido em"), QStringLiteral("Código"),
              QStringLiteral("Nome do cliente"),
              QStringLiteral("Página %1 de %2").arg(p + 1).arg(pages)})
            EXPECT_TRUE(page.contains(expected)) << expected.toStdString();
    }
    EXPECT_TRUE(pageTexts.first().contains("CLI000001"));
    EXPECT_TRUE(pageTexts.first().contains("Cliente número 1"));
    EXPECT_TRUE(
        pageTexts.last().contains(QStringLiteral("CLI%1").arg(rows, 6, 10, QLatin1Char('0'))));
    EXPECT_TRUE(pageTexts.last().contains(QStringLiteral("Cliente número %1").arg(rows)));
    // Every row once, in order.
    const QRegularExpression code(QStringLiteral("CLI(\\d{6})"));
    int expectedRow = 1;
    for (auto m = code.globalMatch(text.out); m.hasNext(); ++expectedRow)
        ASSERT_EQ(m.next().captured(1).toInt(), expectedRow);
    EXPECT_EQ(expectedRow - 1, rows);
    // The long text: on its row's line, cut short with an ellipsis, the rest not written.
    const QRegularExpression longRow(QStringLiteral("CLI000002\\s+Linha um linha dois x+…"));
    EXPECT_TRUE(longRow.match(text.out).hasMatch()) << pageTexts.first().left(2000).toStdString();
    EXPECT_FALSE(text.out.contains(QString(300, QLatin1Char('x'))));
    EXPECT_EQ(filesIn(dir), QStringList{"clientes.pdf"});
}

// Columns that do not fit the page: the titles stay whole, the narrow columns keep their texts,
// and only the wide ones are cut short.
TEST_F(ExportFilesTest, PdfColumnsThatDoNotFitKeepTheirTitlesAndNarrowTexts) {
    const QString pdftotext = QStandardPaths::findExecutable("pdftotext");
    if (pdftotext.isEmpty())
        GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";
    TExportTable table;
    table.title = QStringLiteral("Cadastro de CSOSN");
    table.headers = QStringList{"Insc. Estadual",  "Código",
                                "Produto",         "CSOSN",
                                "Grupo Fiscal",    "Oper. Interestadual",
                                "Início Vigência", "Fim Vigência",
                                "CST IBS/CBS",     "Classif. Tributária"};
    const QString csosn =
        QStringLiteral("101 - Tributada pelo Simples Nacional com permissão de crédito");
    const QString product = QStringLiteral("Açúcar cristal refinado especial pacote de 1 kg");
    for (int i = 0; i < 3; ++i)
        table.rows << QStringList{"0623079000000",
                                  QStringLiteral("1.01.00%1").arg(i),
                                  product,
                                  csosn,
                                  "10 - Grupo fiscal 10",
                                  "Não",
                                  "01/01/2026",
                                  "31/12/2026",
                                  "000",
                                  "000001"};
    const QString path = dir.filePath("largas.pdf");
    ExportTable(table, path);
    const ProgramRun text = runProgram(pdftotext, {"-layout", path, "-"}, 30000);
    ASSERT_EQ(text.exitCode, 0) << text.err.toStdString();
    for (const QString& title : table.headers)
        EXPECT_TRUE(text.out.contains(title)) << title.toStdString() << "\n"
                                              << text.out.toStdString();
    for (const char* whole : {"0623079000000", "1.01.002", "Não", "31/12/2026", "000001"})
        EXPECT_TRUE(text.out.contains(QString::fromUtf8(whole))) << whole;
    EXPECT_FALSE(text.out.contains(csosn));
    EXPECT_FALSE(text.out.contains(product));
    EXPECT_TRUE(text.out.contains(QStringLiteral("101 - Tributada")));
    EXPECT_GE(text.out.count(QStringLiteral("…")), 6);
}

// The progress of each format: from 0 to every row, never back, moving along the way, and a
// cancel part-way that leaves no file of its own and keeps the one that was at the path.
struct FormatCase {
    const char* file;
    bool existing;  // a file from before at the path
};

class ExportFormatTest : public ExportFilesTest,
                         public ::testing::WithParamInterface<FormatCase> {};

TEST_P(ExportFormatTest, ProgressGoesFromNoneToEveryRowAndTheFileIsReplacedWhole) {
    const int rows = 3000;
    const QString path = dir.filePath(GetParam().file);
    if (GetParam().existing) {
        QFile old(path);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("the file from before");
    }
    ASSERT_TRUE(ExportWithProgress(kHeading, NumberedRows(rows), path));
    ASSERT_EQ(dialogs.shown().size(), 1);
    EXPECT_EQ(dialogs.shown().first().kind, ScriptedDialogService::Kind::Progress);
    EXPECT_EQ(dialogs.shown().first().title, "Exportar");
    EXPECT_EQ(dialogs.shown().first().rows, rows);
    const auto& steps = dialogs.progressSteps();
    ASSERT_GE(steps.size(), 50);
    EXPECT_EQ(steps.first().done, 0);
    EXPECT_EQ(steps.first().text, "Exportando... 0 de 3.000 registros");
    EXPECT_EQ(steps.last().done, rows);
    EXPECT_EQ(steps.last().text, "Exportando... 3.000 de 3.000 registros");
    for (int i = 1; i < steps.size(); ++i) ASSERT_LE(steps[i - 1].done, steps[i].done) << i;
    EXPECT_EQ(filesIn(dir), QStringList{GetParam().file});
    const QByteArray written = contentOf(path);
    const QByteArray start = path.endsWith("pdf")    ? "%PDF-"
                             : path.endsWith("xlsx") ? "PK"
                                                     : "\xEF\xBB\xBF";
    EXPECT_TRUE(written.startsWith(start)) << written.left(20).toStdString();
    if (path.endsWith("pdf")) {
        EXPECT_TRUE(written.trimmed().endsWith("%%EOF"));
    }
    dialogs.clear();
}

TEST_P(ExportFormatTest, CancelLeavesNoFileAndKeepsTheOneThere) {
    const QString path = dir.filePath(GetParam().file);
    const QByteArray before = "the file from before";
    if (GetParam().existing) {
        QFile old(path);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write(before);
    }
    dialogs.cancelProgressAt(1000);
    EXPECT_FALSE(ExportWithProgress(kHeading, NumberedRows(3000), path));
    const int stoppedAt = dialogs.progressSteps().last().done;
    EXPECT_GE(stoppedAt, 1000);
    EXPECT_LT(stoppedAt, 3000);
    if (GetParam().existing) {
        EXPECT_EQ(filesIn(dir), QStringList{GetParam().file});
        EXPECT_EQ(contentOf(path), before);
    } else {
        EXPECT_TRUE(filesIn(dir).isEmpty()) << filesIn(dir).join(", ").toStdString();
    }
    dialogs.clear();
}

INSTANTIATE_TEST_SUITE_P(
    Formats, ExportFormatTest,
    ::testing::Values(FormatCase{"clientes.csv", false}, FormatCase{"clientes.csv", true},
                      FormatCase{"clientes.xlsx", false}, FormatCase{"clientes.xlsx", true},
                      FormatCase{"clientes.pdf", false}, FormatCase{"clientes.pdf", true}),
    [](const auto& param) {
        return QString::fromLatin1(param.param.file)
            .section('.', 1)
            .append(param.param.existing ? "_OverAFile" : "_New")
            .toStdString();
    });

// A file that cannot be written is an error that names it, raised before any row is written,
// and it leaves nothing behind.
class ExportFailureTest : public ExportFilesTest,
                          public ::testing::WithParamInterface<const char*> {};

TEST_P(ExportFailureTest, AFileThatCannotBeCreatedIsAnErrorThatNamesIt) {
    const QString path = dir.filePath(QStringLiteral("nao/existe/") + GetParam());
    int written = 0;
    try {
        ExportRows(kHeading, NumberedRows(100), path, [&](int n) {
            written = n;
            return true;
        });
        ADD_FAILURE() << "no error";
    } catch (const Exception& e) {
        EXPECT_TRUE(e.message().startsWith("Não foi possível criar o arquivo")) << e.what();
        EXPECT_TRUE(e.message().contains(QDir::toNativeSeparators(path))) << e.what();
    }
    EXPECT_EQ(written, 0);
    EXPECT_TRUE(filesIn(dir).isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Formats, ExportFailureTest,
                         ::testing::Values("clientes.csv", "clientes.xlsx", "clientes.pdf"),
                         [](const auto& param) {
                             return QString::fromLatin1(param.param).section('.', 1).toStdString();
                         });

// One member of a zip archive (as an XLSX workbook is one); empty when it is missing.
QByteArray zipMember(const QString& path, const char* member) {
    QByteArray content;
    unzFile zip = unzOpen(QFile::encodeName(path).constData());
    if (!zip)
        return content;
    if (unzLocateFile(zip, member, 0) == UNZ_OK && unzOpenCurrentFile(zip) == UNZ_OK) {
        char buffer[4096];
        int got = 0;
        while ((got = unzReadCurrentFile(zip, buffer, sizeof buffer)) > 0)
            content.append(buffer, got);
        unzCloseCurrentFile(zip);
    }
    unzClose(zip);
    return content;
}

// The workbook written row by row still holds every row as text, in order, with the columns
// widened to their texts.
TEST_F(ExportFilesTest, XlsxOfManyRowsHoldsEveryRowAsTextWithColumnWidths) {
    const int rows = 5000;
    const QString path = dir.filePath("clientes.xlsx");
    ASSERT_TRUE(ExportRows(kHeading, NumberedRows(rows), path));
    const QString sheet = QString::fromUtf8(zipMember(path, "xl/worksheets/sheet1.xml"));
    ASSERT_FALSE(sheet.isEmpty());
    EXPECT_TRUE(sheet.contains("<cols>")) << "no column widths";
    EXPECT_TRUE(sheet.contains("CLI000001"));
    EXPECT_TRUE(sheet.contains(QStringLiteral("Cliente número %1").arg(rows)));
    EXPECT_LT(sheet.indexOf("CLI000001"), sheet.indexOf("CLI005000"));
    // The title, the filter line, the date, a blank row, the column titles, then the rows.
    EXPECT_TRUE(sheet.contains(QStringLiteral("<row r=\"%1\"").arg(rows + 5)));
    EXPECT_FALSE(sheet.contains(QStringLiteral("<row r=\"%1\"").arg(rows + 6)));
    EXPECT_EQ(sheet.count("<c "), sheet.count("t=\"inlineStr\"")) << "a cell that is not text";
    EXPECT_EQ(filesIn(dir), QStringList{"clientes.xlsx"});
}

// The production dialog: it appears over a job that lasts, the window under it keeps repainting,
// and its "Cancelar" stops the export, leaving no file.
TEST_F(ExportFilesTest, RealDialogRepaintsAndItsCancelStopsTheExport) {
    QtDialogService production;
    DialogService* scripted = DialogService::setInstance(&production);
    struct Counted : QWidget {
        int paints = 0;
        void paintEvent(QPaintEvent*) override { ++paints; }
    } window;
    window.resize(200, 100);
    window.show();
    QTimer ticking;
    QObject::connect(&ticking, &QTimer::timeout, &window, [&] { window.update(); });
    ticking.start(5);
    QCoreApplication::processEvents();
    const int paintsBefore = window.paints;

    QString label;
    QString title;
    QTimer pressing;
    QObject::connect(&pressing, &QTimer::timeout, [&] {
        auto* dialog = QApplication::activeModalWidget()
                           ? qobject_cast<QProgressDialog*>(QApplication::activeModalWidget())
                           : nullptr;
        if (!dialog || dialog->objectName() != "dlgProgresso")
            return;
        label = dialog->labelText();
        title = dialog->windowTitle();
        for (QPushButton* button : dialog->findChildren<QPushButton*>())
            if (button->text() == "Cancelar")
                QTest::mouseClick(button, Qt::LeftButton);
    });
    pressing.start(20);

    // 20,000 rows of 0.2 ms each: several seconds unless cancelled.
    const QString path = dir.filePath("clientes.pdf");
    const bool whole = ExportWithProgress(kHeading, NumberedRows(20000, 200), path);
    DialogService::setInstance(scripted);
    EXPECT_FALSE(whole);
    EXPECT_TRUE(label.startsWith("Exportando... ")) << label.toStdString();
    EXPECT_TRUE(label.endsWith(" de 20.000 registros")) << label.toStdString();
    EXPECT_EQ(title, "Exportar");
    EXPECT_GT(window.paints, paintsBefore + 5) << "the window did not repaint during the export";
    EXPECT_TRUE(filesIn(dir).isEmpty()) << filesIn(dir).join(", ").toStdString();
    QCoreApplication::processEvents();
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "the dialog stayed";
}

}  // namespace
