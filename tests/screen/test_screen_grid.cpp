// The CSOSN grid as a clerk uses it: the filter box over the records shown (case and accents
// ignored), the record count, and editing and deleting a filtered record.
#include "ScreenFixture.h"

#include "ProgramRun.h"
#include "ScreenComponents.h"
#include "TPopupMenu.h"
#include "TfrmCSOSN.h"

#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

class GridScreenTest : public LoadedScreenFixture {
protected:
    QStringList products() const { return column("NMPRODUTO"); }
    void filter(const QString& text) { typeInto(form->edtFiltro, text); }
};

TEST_F(GridScreenTest, TheFilterNarrowsByTheShownTextsIgnoringCaseAndAccents) {
    EXPECT_EQ(form->lblRegistros->Caption(), "3 registros");
    struct Case {
        const char* typed;
        QStringList shown;
    };
    const Case cases[] = {
        {"FEIJAO", {"Feijão carioca"}},            // the product name
        {"tributada", {"Todos", "Arroz tipo 1"}},  // the CSOSN descriptions 101 and 102
        {"todos", {"Todos"}},                      // the text shown for no product
        {"001 - alim", {"Feijão carioca"}},        // the group as code - description
        {"NAO", {"Todos", "Arroz tipo 1"}},        // the interstate flag's word
        {"nada disso", {}},
        {"", {"Todos", "Arroz tipo 1", "Feijão carioca"}},  // cleared: all again
    };
    for (const Case& c : cases) {
        filter(QString::fromUtf8(c.typed));
        EXPECT_EQ(products(), c.shown) << c.typed;
    }
    filter("tributada");
    EXPECT_EQ(form->lblRegistros->Caption(), "2 registros");
    EXPECT_EQ(form->dbgSitTrib->model()->rowCount(), 2);
    // Navigation works on the records shown.
    form->cdsCSOSN->Last();
    EXPECT_EQ(form->cdsCSOSN->RecNo(), 2);
    EXPECT_EQ(form->dbtNome->text(), "Arroz tipo 1");
    // A reload keeps the filter, also a load from the header, which closes the list first.
    click(form->sbtVerificar);
    EXPECT_EQ(products(), (QStringList{"Todos", "Arroz tipo 1"}));
    focus(form->edtCdEmpresa);
    EXPECT_FALSE(form->cdsCSOSN->Active());
    focus(form->dbgSitTrib);
    EXPECT_EQ(products(), (QStringList{"Todos", "Arroz tipo 1"}));
    EXPECT_EQ(form->lblRegistros->Caption(), "2 registros");
    filter("tributada pelo simples nacional sem");  // on from what the load showed
    EXPECT_EQ(products(), QStringList{"Arroz tipo 1"});
}

// A filter that hides every record makes the list empty for the pages and actions; clearing it
// gives them back without a visit to the header.
TEST_F(GridScreenTest, AFilterThatHidesEveryRecordAndIsClearedLeavesTheScreenUsable) {
    ASSERT_EQ(form->pgcPadrao->ActivePage(), form->tshFolhaDados);
    EXPECT_TRUE(form->sbtExcRap->Enabled());
    filter("nada disso");
    EXPECT_FALSE(form->tshFormulario->Enabled());
    EXPECT_FALSE(form->sbtExcRap->Enabled());
    filter("");
    EXPECT_EQ(form->cdsCSOSN->RecordCount(), 3);
    EXPECT_TRUE(form->tshFormulario->Enabled());
    EXPECT_TRUE(form->tshFolhaDados->Enabled());
    EXPECT_TRUE(form->mnuFormulario->Enabled());
    EXPECT_TRUE(form->sbtIncluir->Enabled());
    EXPECT_TRUE(form->sbtAlterar->Enabled());
    EXPECT_TRUE(form->sbtExcRap->Enabled());
}

TEST_F(GridScreenTest, EditAndDeleteActOnTheFilteredRecords) {
    filter("tributada");
    form->cdsCSOSN->SetRecNo(2);  // Arroz tipo 1, CSOSN 102
    click(form->sbtAlterar);
    EXPECT_FALSE(form->edtFiltro->isEnabled());  // no filtering while a record is edited
    focus(form->dcbCSOSN);
    TApplication::dispatch([&] { form->dcbCSOSN->SetItemIndex(9); });  // 900 - Outros
    click(form->sbtConfirmar);
    EXPECT_TRUE(dialogs->errors().isEmpty()) << dialogs->errors().join(u'\n').toStdString();
    EXPECT_EQ(scalar("SELECT CDFISCOPERSN FROM INCIDCSOSN WHERE NRINCIDCSOSN = 2"), "900");
    // The reload applies the filter: the changed record no longer contains the text.
    EXPECT_TRUE(form->edtFiltro->isEnabled());
    EXPECT_EQ(products(), QStringList{"Todos"});
    EXPECT_EQ(form->lblRegistros->Caption(), "1 registro");

    // Deleting deletes the record shown, not the first of all.
    dialogs->answerNext(mrYes);
    click(form->sbtExcluir);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM INCIDCSOSN WHERE NRINCIDCSOSN = 1"), "0");
    EXPECT_EQ(assignmentCount(), 4);
    EXPECT_EQ(form->lblRegistros->Caption(), "0 registros");
    filter("");
    EXPECT_EQ(products(), (QStringList{"Arroz tipo 1", "Feijão carioca"}));
}

// Exportar... from the grid's pop-up menu writes what the grid shows; the PDF's heading says
// which filter of the header the records belong to.
TEST_F(GridScreenTest, ExportWritesTheGridsTextsAndTheHeadersFilter) {
    QTemporaryDir out;
    ASSERT_TRUE(out.isValid());
    EXPECT_TRUE(form->pmnGrade->actions().contains(form->mnuExportar));
    filter("tributada");
    const QString csv = out.filePath("csosn.csv");
    dialogs->saveNextTo(csv);
    form->mnuExportar->trigger();
    QFile file(csv);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(file.readAll().mid(3)).split("\r\n");
    EXPECT_EQ(lines.value(0),
              "Insc. Estadual;Código;Produto;CSOSN;Grupo Fiscal;Oper. Interestadual;Início "
              "Vigência;Fim Vigência;CST IBS/CBS;Classif. Tributária");
    EXPECT_EQ(lines.value(1),
              "IE01;;Todos;101 - Tributada pelo Simples Nacional com permissão de crédito;\" - "
              "\";Não;;;;")
        << lines.value(1).toStdString();
    EXPECT_TRUE(lines.value(2).startsWith("IE01;1.01.001;Arroz tipo 1;102 - Tributada"))
        << lines.value(2).toStdString();
    EXPECT_EQ(lines.size(), 4);  // two records and the empty rest after the last CRLF

    const QString pdftotext = QStandardPaths::findExecutable("pdftotext");
    if (pdftotext.isEmpty())
        GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";
    const QString pdf = out.filePath("csosn.pdf");
    dialogs->saveNextTo(pdf);
    form->mnuExportar->trigger();
    const ProgramRun tool = runProgram(pdftotext, {pdf, "-"}, 30000);
    ASSERT_EQ(tool.exitCode, 0) << tool.err.toStdString();
    const QString& text = tool.out;
    for (const char* expected :
         {"Código de Situação do Simples Nacional", "Empresa: 01 - Comercial Alfa Ltda",
          "Inscrição Estadual: IE01", "Entrada/Saída: Entrada", "Arroz tipo 1", "Página 1 de 1"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(expected))) << expected << "\n"
                                                                << text.toStdString();
}

// The quick deletion offers the records the filter shows, and deletes among those.
TEST_F(GridScreenTest, QuickDeletionWorksOnTheFilteredRecords) {
    filter("feijao");
    dialogs->chooseNextRows({0});
    dialogs->answerNext(mrYes);
    click(form->sbtExcRap);
    ASSERT_FALSE(dialogs->shown().isEmpty());
    EXPECT_EQ(dialogs->shown()[0].rows, 1);
    EXPECT_TRUE(dialogs->errors().isEmpty()) << dialogs->errors().join(u'\n').toStdString();
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM INCIDCSOSN WHERE NRINCIDCSOSN = 3"), "0");
    EXPECT_EQ(assignmentCount(), 4);
    filter("");
    EXPECT_EQ(products(), (QStringList{"Todos", "Arroz tipo 1"}));
}
