// "Importar..." through the real server, on SQLite and on PostgreSQL: the screen's own CSV
// export, edited, comes back through the dry run (each line's situation and reason, the summary)
// and is applied in one change; a file with a refused line stores nothing and names the line.
#include "ScreenFixture.h"

#include "CaseName.h"
#include "EachStoreTest.h"
#include "ManyRules.h"
#include "ScreenComponents.h"
#include "TDBSortGrid.h"
#include "TestStore.h"
#include "TfrmCSOSN.h"
#include "TfrmImportacao.h"

#include <QFile>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>

class ImportWindowTest : public ScreenFixture,
                         public ::testing::WithParamInterface<TestStore::Kind> {
protected:
    bool onPostgres() const override { return GetParam() == TestStore::Kind::Postgres; }

    void SetUp() override {
        ScreenFixture::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        for (const QString& sql : ManyRules::statements(QStringLiteral("IE03"), 100)) exec(sql);
        loadFilter("01", "IE03", false, "01");
        ASSERT_EQ(form->cdsCSOSN->RecordCount(), 200);
        ASSERT_TRUE(out_.isValid());
        csv = out_.filePath(QStringLiteral("csosn.csv"));
        dialogs->saveNextTo(csv);
        form->mnuExportar->trigger();
        QFile file(csv);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        exported = file.readAll();
        edited = exported;
        dialogs->clear();
    }

    // The file edited once more: the CSOSN cell of the given data lines (1: the first after the
    // heading) replaced by text.
    void writeEdited(std::initializer_list<int> dataLines, const QString& text) {
        QList<QByteArray> lines = edited.split('\n');
        const int codeColumn = 3;  // Insc. Estadual;Código;Produto;CSOSN;...
        for (int line : dataLines) {
            QList<QByteArray> cells = lines[line].split(';');
            cells[codeColumn] = text.toUtf8();
            lines[line] = cells.join(';');
        }
        edited = lines.join('\n');
        QFile file(csv);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(edited);
    }

    // Opens the window from the Tela menu and runs the dry run of the file.
    TfrmImportacao* dryRun() {
        EXPECT_TRUE(form->mnuImportar->isEnabled());
        form->mnuImportar->trigger();
        TfrmImportacao* window = form->frmImportacao;
        if (!window)
            return nullptr;
        dialogs->openNextFrom(csv);
        window->btnArquivo->click();
        return window;
    }

    // The CSOSN text the export writes for a code.
    static QString codeText(const QString& code) {
        for (const QString& item : CsosnDefinition::csosnCodeList())
            if (item.startsWith(code))
                return item;
        return code;
    }

    int count(const QString& where) const {
        return scalar(QStringLiteral("SELECT COUNT(*) FROM INCIDCSOSN WHERE ") + where).toInt();
    }
    int modificationsInHistory() const {
        return scalar("SELECT COUNT(*) FROM HISTCSOSN WHERE IDOPERACAO = 'A'").toInt();
    }

    QString csv;
    QByteArray exported, edited;

private:
    QTemporaryDir out_;
};

TEST_P(ImportWindowTest, ThreeEditedLinesAreThreeAlterationsStoredWithTheirHistory) {
    // The menu sits beside Exportar.
    const QList<QAction*> tela = form->mnuTela->SubMenu()->actions();
    ASSERT_GE(tela.indexOf(form->mnuImportar), 1);
    EXPECT_EQ(tela.value(tela.indexOf(form->mnuImportar) - 1), form->mnuExportar);

    writeEdited({1, 2, 3}, codeText(QStringLiteral("900")));
    const int historyBefore = modificationsInHistory();
    TfrmImportacao* window = dryRun();
    ASSERT_TRUE(window);
    EXPECT_TRUE(dialogs->errors().isEmpty()) << dialogs->errors().join(u'|').toStdString();
    EXPECT_EQ(window->lblImportResumo->Caption(),
              QStringLiteral("0 inclusões, 3 alterações, 0 erros"));
    EXPECT_EQ(window->cdsImportacao->RecordCount(), 200);
    EXPECT_EQ(window->Summary().unchanged, 197);
    EXPECT_TRUE(window->btnAplicar->isEnabled());
    EXPECT_EQ(count("CDINSCESTA = 'IE03' AND CDFISCOPERSN = '900'"),
              0);  // a dry run stores nothing

    window->btnAplicar->click();
    EXPECT_TRUE(dialogs->errors().isEmpty()) << dialogs->errors().join(u'|').toStdString();
    EXPECT_EQ(count("CDINSCESTA = 'IE03' AND CDFISCOPERSN = '900'"), 3);
    EXPECT_EQ(count("CDINSCESTA = 'IE03'"), 200);
    EXPECT_EQ(modificationsInHistory(), historyBefore + 3);
    EXPECT_FALSE(window->btnAplicar->isEnabled());  // applied once
    // The screen's grid shows what was stored.
    int shown900 = 0;
    const int codeField = form->cdsCSOSN->FieldByName(QStringLiteral("CDFISCOPERSN")).Index();
    for (int row = 0; row < form->cdsCSOSN->RecordCount(); ++row)
        shown900 += form->cdsCSOSN->DisplayTextAt(row, codeField).startsWith(u"900");
    EXPECT_EQ(shown900, 3);
    window->close();
}

TEST_P(ImportWindowTest, AFileWithOneRefusedLineStoresNothingAndNamesTheLine) {
    writeEdited({1, 2}, codeText(QStringLiteral("900")));
    writeEdited({5}, QStringLiteral("999"));
    const QStringList before = {scalar("SELECT COUNT(*) FROM INCIDCSOSN WHERE CDFISCOPERSN = "
                                       "'900'"),
                                scalar("SELECT COUNT(*) FROM HISTCSOSN")};
    TfrmImportacao* window = dryRun();
    ASSERT_TRUE(window);
    EXPECT_TRUE(window->lblImportResumo->Caption().endsWith(u", 1 erro"))
        << window->lblImportResumo->Caption().toStdString();
    EXPECT_FALSE(window->btnAplicar->isEnabled());
    // The refused line is the sixth of the file (the heading is line 1), with its reason.
    TClientDataSet& report = *window->cdsImportacao;
    const int line = report.FieldByName(QStringLiteral("LINHA")).Index();
    const int situation = report.FieldByName(QStringLiteral("SITUACAO")).Index();
    const int reason = report.FieldByName(QStringLiteral("MOTIVO")).Index();
    QStringList refused;
    for (int row = 0; row < report.RecordCount(); ++row) {
        if (report.DisplayTextAt(row, situation) != u"erro")
            continue;
        refused << report.DisplayTextAt(row, line);
        EXPECT_TRUE(report.DisplayTextAt(row, reason).contains(u"999"))
            << report.DisplayTextAt(row, reason).toStdString();
    }
    EXPECT_EQ(refused, QStringList{QStringLiteral("6")});
    EXPECT_EQ((QStringList{scalar("SELECT COUNT(*) FROM INCIDCSOSN WHERE CDFISCOPERSN = '900'"),
                           scalar("SELECT COUNT(*) FROM HISTCSOSN")}),
              before);
    window->close();
}

INSTANTIATE_TEST_SUITE_P(Stores, ImportWindowTest,
                         ::testing::Values(TestStore::Kind::Sqlite, TestStore::Kind::Postgres),
                         storeTestName);

// A file that is no export of the screen is refused with the reason before any line is
// reported; nothing can be applied and the window stays.
struct UnreadableFile {
    const char* name;
    QByteArray bytes;
    const char* message;  // the whole message, or "" for the server's own reason
};

class ImportUnreadableFileTest : public ScreenFixture,
                                 public ::testing::WithParamInterface<UnreadableFile> {};

TEST_P(ImportUnreadableFileTest, IsRefusedWithItsReason) {
    const UnreadableFile& c = GetParam();
    loadFilter("01", "IE01", false, "01");
    dialogs->clear();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("csosn.csv"));
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(c.bytes);
    }
    const int before = assignmentCount();
    form->mnuImportar->trigger();
    TfrmImportacao* window = form->frmImportacao;
    ASSERT_TRUE(window);
    dialogs->openNextFrom(path);
    window->btnArquivo->click();
    ASSERT_EQ(dialogs->errors().size(), 1);
    if (*c.message) {
        EXPECT_EQ(dialogs->errors()[0], QString::fromUtf8(c.message));
    }
    EXPECT_FALSE(window->cdsImportacao->Active());
    EXPECT_TRUE(window->lblImportResumo->Caption().isEmpty());
    EXPECT_FALSE(window->btnAplicar->isEnabled());
    EXPECT_EQ(assignmentCount(), before);
    window->close();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ImportUnreadableFileTest,
    ::testing::Values(
        UnreadableFile{"NotUtf8", QByteArray("Insc. Estadual;C\xf3\x64igo\r\nIE01;1\r\n"),
                       "O arquivo csosn.csv não está em UTF-8: salve-o da planilha como \"CSV "
                       "UTF-8\" e importe-o de novo."},
        UnreadableFile{"NoKnownHeading", QByteArray("nome;idade\r\nAna;30\r\n"), ""}),
    CaseName());
