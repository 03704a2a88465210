// "Exportar...": the records as the grid shows them to CSV (exact bytes) and PDF (read back with
// pdftotext), the save dialog cancelled, and a file that cannot be written.
#include "../ui/UiFixture.h"
#include "DataPacket.h"
#include "ProgramRun.h"
#include "TApplication.h"
#include "TClientDataSet.h"
#include "TDataSource.h"
#include "TEdit.h"
#include "TLabel.h"
#include "TMenuItem.h"
#include "TPanel.h"
#include "TPopupMenu.h"
#include "TfrmPadrao.h"

#include <QDir>
#include <QFile>
#include <QPointer>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <minizip/unzip.h>

namespace {

// Exports a few client records from a form made for the test and checks the file, the dialogs and
// the messages. SetUp declares the fields, ties the data set to the form, loads the rows and shows
// the form. A test then queues the save dialog's answer and triggers the menu action, in that
// order, because the dialog takes its answer from the queue. The same action writes CSV or PDF,
// depending on the name chosen.
class TfrmExporta : public TfrmPadrao {
public:
    explicit TfrmExporta(QWidget* owner) : TfrmPadrao(owner) {
        SetCaption("Cadastro de Clientes");
        auto* header = new TPanel(this, "panCabecalho");
        header->SetHeight(30);
        AddTopPanel(header);
        auto* label = new TLabel(header, "lblCidade", "Cidade");
        label->SetBounds(8, 8, 60, 16);
        edtCidade = new TEdit(header, "edtCidade");
        edtCidade->SetBounds(70, 5, 120, 22);
        // With its label this gives the line "Cidade: São Paulo" expected in the PDF.
        edtCidade->SetText("São Paulo");
    }
    TEdit* edtCidade;
};

// The names cover what CSV has to quote: the separator, quotes, a line break and a leading blank.
// Codes run from 101 to 105 in row order.
DataPacket clients() {
    DataPacket p({{"CODIGO", 3}, {"NOME", 60}});
    const char* names[] = {"Ana; Maria", "Bia \"B\"", "Carlos\nSegunda linha", " Álvaro", "Zé"};
    for (const char* name : names) {
        const size_t row = p.appendRow();
        p.setValue(row, 0, QString::number(101 + int(row)));
        p.setValue(row, 1, QString::fromUtf8(name));
    }
    return p;
}

class ExportTest : public UiFixture {
protected:
    void SetUp() override {
        UiFixture::SetUp();
        ASSERT_TRUE(dir.isValid());
        // The third argument is the shown label; the export uses it as the column heading instead
        // of the field's name.
        ds.AddField("CODIGO", 3, "Código");
        ds.AddField("NOME", 60, "Nome do cliente");
        form = TApplication::CreateForm<TfrmExporta>(nullptr);
        form->dtsPadrao->SetDataSet(&ds);
        ds.SetData(clients());
        form->Show();
    }
    // The form goes first, while the data set it shows and the base fixture are still there.
    void TearDown() override {
        delete form;
        UiFixture::TearDown();
    }
    // Exportar... from the menu, saving to name in the test's directory.
    QString exportTo(const QString& name) {
        const QString path = dir.filePath(name);
        dialogs.saveNextTo(path);
        form->mnuExportar->trigger();
        return path;
    }
    // A file that cannot be opened reads as empty and so fails the comparison with the expected
    // bytes.
    QByteArray read(const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QTemporaryDir dir;
    TClientDataSet ds{"cdsClientes"};
    QPointer<TfrmExporta> form;
};

TEST_F(ExportTest, CsvHoldsTheShownTextsInTheirOrderWithBomSemicolonsAndQuotes) {
    // The clerk's view: filtered ("a"), ordered by name descending.
    form->edtFiltro->SetText("a");
    // The filter drops only "Zé", which has no "a", leaving four rows. Descending order puts "
    // Álvaro" last because of its leading blank.
    ds.SetIndexFieldNames("NOME", true);
    const QString path = exportTo("clientes.csv");
    EXPECT_EQ(dialogs.shown().value(0).kind, ScriptedDialogService::Kind::Save);
    EXPECT_EQ(dialogs.shown().value(0).text, "Cadastro de Clientes.csv");
    EXPECT_EQ(dialogs.texts(), QStringList{"4 registros exportados para " + path + "."});
    // The literal is split after \xB3 because the "d" of "digo" would be read as another
    // hexadecimal digit. Rows end in \r\n, while the line break inside a quoted name stays a bare
    // \n.
    const QByteArray expected =
        "\xEF\xBB\xBF"
        "C\xC3\xB3"
        "digo;Nome do cliente\r\n"
        "103;\"Carlos\nSegunda linha\"\r\n"
        "102;\"Bia \"\"B\"\"\"\r\n"
        "101;\"Ana; Maria\"\r\n"
        "104;\" \xC3\x81lvaro\"\r\n";
    EXPECT_EQ(read(path), expected);
}

// One member of a zip archive, as an XLSX workbook is one; empty when it is missing.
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

// XLSX: the title and the filter over the table, and every cell a text cell (codes keep their
// digits as typed, and no cell is a number or a formula that a spreadsheet would change or run).
// The workbook is written row by row, its texts inside the sheet's cells.
TEST_F(ExportTest, XlsxHoldsTitleFilterAndEveryCellAsText) {
    const QString path = exportTo("clientes.xlsx");
    EXPECT_EQ(dialogs.texts(), QStringList{"5 registros exportados para " + path + "."});
    const QByteArray sheet = zipMember(path, "xl/worksheets/sheet1.xml");
    ASSERT_FALSE(sheet.isEmpty());
    const QString strings = QString::fromUtf8(sheet);
    for (const char* expected : {"Cadastro de Clientes", "Cidade: São Paulo", "Emitido em",
                                 "Nome do cliente", "101", "Ana; Maria", "Álvaro"})
        EXPECT_TRUE(strings.contains(QString::fromUtf8(expected))) << expected;
    EXPECT_EQ(sheet.count("<c "), sheet.count("t=\"inlineStr\"")) << "a cell that is not text";
    EXPECT_FALSE(sheet.contains("<f>")) << "a formula";
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Hidden | QDir::Files).filter("parcial").isEmpty());
}

TEST_F(ExportTest, PdfHoldsTitleFilterDatePagesAndRows) {
    const QString pdftotext = QStandardPaths::findExecutable("pdftotext");
    if (pdftotext.isEmpty())
        GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";
    const QString path = exportTo("clientes.pdf");
    const ProgramRun tool = runProgram(pdftotext, {"-layout", path, "-"}, 30000);
    ASSERT_EQ(tool.exitCode, 0) << tool.err.toStdString();
    const QString& text = tool.out;
    // No filter is set here, so "Zé" is expected too. Only the words before the date are checked,
    // as the date changes from run to run.
    for (const char* expected :
         {"Cadastro de Clientes", "Cidade: São Paulo", "Emitido em", "Nome do cliente",
          "Ana; Maria", "Bia \"B\"", "Álvaro", "Zé", "Página 1 de 1"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(expected))) << expected << "\n"
                                                                << text.toStdString();
}

// The export runs under a progress over every row shown; cancelled there, it writes nothing,
// keeps the file that was at the path and says nothing more.
TEST_F(ExportTest, ExportShowsProgressAndItsCancelKeepsTheFileThere) {
    form->edtFiltro->SetText("a");
    exportTo("clientes.pdf");
    ASSERT_EQ(dialogs.shown().size(), 3);  // save, progress, done
    EXPECT_EQ(dialogs.shown()[1].kind, ScriptedDialogService::Kind::Progress);
    EXPECT_EQ(dialogs.shown()[1].rows, 4);
    EXPECT_EQ(dialogs.progressSteps().last().text, "Exportando... 4 de 4 registros");

    const QString path = dir.filePath("clientes.pdf");
    const QByteArray before = read(path);
    ASSERT_TRUE(before.startsWith("%PDF"));
    dialogs.clear();
    dialogs.cancelProgressAt(0);
    form->edtFiltro->SetText("");
    exportTo("clientes.pdf");
    ASSERT_EQ(dialogs.shown().size(), 2);  // save, progress
    EXPECT_TRUE(dialogs.texts().isEmpty());
    EXPECT_EQ(read(path), before);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"clientes.pdf"});
}

TEST_F(ExportTest, CancelWritesNothingAndAFailureIsReported) {
    // An empty path stands for a cancelled dialog.
    dialogs.saveNextTo(QString());
    form->mnuExportar->trigger();
    EXPECT_TRUE(dialogs.texts().isEmpty());
    EXPECT_TRUE(QDir(dir.path()).isEmpty());

    // Forgets the first attempt, so the error counted below belongs to the second.
    dialogs.clear();
    // The directories in this path do not exist, so the file cannot be created.
    exportTo("nao/existe/clientes.csv");
    ASSERT_EQ(dialogs.errors().size(), 1);
    EXPECT_TRUE(dialogs.errors().first().startsWith("Não foi possível criar o arquivo"));
    // The grid's pop-up menu offers the same action.
    EXPECT_TRUE(form->pmnNavegar->actions().contains(form->mnuExportar));
}

}  // namespace
