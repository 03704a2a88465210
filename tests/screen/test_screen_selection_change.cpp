// "Alterar selecionados" through the real server: the ticked records take a new CSOSN and/or a
// new IBS/CBS classification in one change, each with its history row; a refusal, the screen's
// or the server's, stores nothing and leaves the window as it was.
#include "ScreenFixture.h"

#include "CaseName.h"
#include "ScreenComponents.h"
#include "TPopupMenu.h"
#include "TfrmAlterarSelecionados.h"
#include "TfrmCSOSN.h"

#include <QAbstractItemModel>
#include <QDate>
#include <QPushButton>
#include <QTableView>

class SelectionChangeScreenTest : public LoadedScreenFixture {
protected:
    // Opens the window from the grid's menu.
    TfrmAlterarSelecionados* open() {
        EXPECT_TRUE(form->pmnGrade->actions().contains(form->mnuAlterarSelecionados));
        EXPECT_TRUE(form->mnuAlterarSelecionados->isEnabled());
        form->mnuAlterarSelecionados->trigger();
        return form->frmAlterarSelecionados;
    }

    // Ticks the records of the given grid rows (0-based) by their check boxes.
    static void tick(TfrmAlterarSelecionados* window, std::initializer_list<int> rows) {
        auto* list = window->findChild<QTableView*>(QStringLiteral("lstAlterarSelecionados"));
        ASSERT_TRUE(list);
        for (int row : rows)
            list->model()->setData(list->model()->index(row, 0), Qt::Checked, Qt::CheckStateRole);
    }

    // Chooses the CSOSN item (-1: none) and types the two codes, as the clerk does.
    static void choose(TfrmAlterarSelecionados* window, int codeItem, const QString& cst,
                       const QString& classification) {
        TApplication::dispatch([&] {
            window->dcbNovoCSOSN->SetItemIndex(codeItem);
            window->edtNovoCstIbsCbs->Clear();
            window->edtNovoCstIbsCbs->TypeText(cst);
            window->edtNovoClassTrib->Clear();
            window->edtNovoClassTrib->TypeText(classification);
        });
    }

    static void apply(TfrmAlterarSelecionados* window) {
        window->findChild<QPushButton*>(QStringLiteral("btnAplicar"))->click();
    }

    // Number, CSOSN, CST and classification of every assignment of the loaded filter.
    QString stored() const {
        return scalar(
            "SELECT GROUP_CONCAT(NRINCIDCSOSN || ':' || CDFISCOPERSN || ':' || "
            "COALESCE(CDCSTIBSCBS, '-') || ':' || COALESCE(CDCLASSTRIB, '-'), ' ') FROM (SELECT "
            "* FROM INCIDCSOSN WHERE CDINSCESTA = 'IE01' AND IDENTSAICSOSN = 'E' ORDER BY "
            "NRINCIDCSOSN)");
    }
    int historyRows() const { return scalar("SELECT COUNT(*) FROM HISTCSOSN").toInt(); }
};

TEST_F(SelectionChangeScreenTest, TheTickedRecordsTakeTheNewValuesInOneChange) {
    // Grid order is the load's: numbers 1, 2, 3 (CSOSN 101, 102, 500).
    ASSERT_EQ(column("NRINCIDCSOSN"), (QStringList{"1", "2", "3"}));
    const int historyBefore = historyRows();

    TfrmAlterarSelecionados* window = open();
    ASSERT_TRUE(window);
    tick(window, {0, 2});
    choose(window, 9, "0", "1");  // 900; the codes typed short, padded as the boxes are left
    apply(window);
    EXPECT_TRUE(dialogs->errors().isEmpty()) << dialogs->errors().join(u'|').toStdString();
    EXPECT_FALSE(form->frmAlterarSelecionados);
    EXPECT_EQ(stored(), "1:900:000:000001 2:102:-:- 3:900:000:000001");
    EXPECT_EQ(historyRows(), historyBefore + 2);
    EXPECT_EQ(scalar("SELECT GROUP_CONCAT(NRINCIDCSOSN) FROM HISTCSOSN WHERE IDOPERACAO = 'A'"),
              "1,3");
    // The grid shows what was stored.
    EXPECT_EQ(column("CDFISCOPERSN")[2].left(3), "900");

    // The CSOSN alone: each record keeps its classification; one that already holds the code
    // is left out of the change.
    dialogs->clear();
    window = open();
    ASSERT_TRUE(window);
    window->SetAllChecked(true);
    choose(window, 1, "", "");  // 102
    apply(window);
    EXPECT_TRUE(dialogs->errors().isEmpty()) << dialogs->errors().join(u'|').toStdString();
    EXPECT_EQ(stored(), "1:102:000:000001 2:102:-:- 3:102:000:000001");
    EXPECT_EQ(historyRows(), historyBefore + 4);
}

// A code chosen anew must hold on the first day each record uses it: today, or the record's
// start when that is ahead.
TEST_F(SelectionChangeScreenTest, TheCodesMustHoldOnTheDayEachRecordStarts) {
    exec(
        "INSERT INTO CSTIBSCBS VALUES ('300', 'Diferimento', 'N', 'N', 'N', 'S', 'N', "
        "'2026-01-01', '2027-03-31')");
    exec("UPDATE INCIDCSOSN SET DTINIVIG = '2027-06-01' WHERE NRINCIDCSOSN = 3");
    TApplication::dispatch([&] { form->cbbVigencia->SetItemIndex(1); });  // Todas
    click(form->sbtVerificar);
    ASSERT_EQ(column("NRINCIDCSOSN"), (QStringList{"1", "2", "3"}));
    dialogs->clear();
    const QString before = stored();
    TfrmAlterarSelecionados* window = open();
    ASSERT_TRUE(window);
    tick(window, {0, 2});
    choose(window, -1, "300", "");
    apply(window);
    ASSERT_EQ(dialogs->errors().size(), 1);
    EXPECT_EQ(dialogs->errors()[0],
              QStringLiteral("CST IBS/CBS fora de vigência: escolha um código vigente. (CSOSN "
                             "nº 3, usada a partir de 01/06/2027)"));
    EXPECT_EQ(window->focusWidget()->objectName(), "edtNovoCstIbsCbs");
    EXPECT_EQ(stored(), before);

    // Record 1 uses it from today, while it holds.
    dialogs->clear();
    window->SetAllChecked(false);
    tick(window, {0});
    apply(window);
    EXPECT_TRUE(dialogs->errors().isEmpty()) << dialogs->errors().join(u'|').toStdString();
    EXPECT_EQ(stored(), "1:101:300:- 2:102:-:- 3:500:-:-");
}

struct RefusalCase {
    const char* name;
    std::vector<int> ticked;
    int codeItem;
    const char* cst;
    const char* classification;
    const char* message;
    const char* focused;  // the box the focus goes back to, or ""
};

class SelectionChangeRefusalTest : public SelectionChangeScreenTest,
                                   public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(SelectionChangeRefusalTest, StoresNothingAndKeepsTheWindow) {
    const RefusalCase& c = GetParam();
    const int historyBefore = historyRows();
    TfrmAlterarSelecionados* window = open();
    ASSERT_TRUE(window);
    for (int row : c.ticked) tick(window, {row});
    choose(window, c.codeItem, QString::fromUtf8(c.cst), QString::fromUtf8(c.classification));
    if (QString::fromUtf8(c.message).contains(u"outro usuário"))  // changed behind the screen
        exec("UPDATE INCIDCSOSN SET CDFISCOPERSN = '400' WHERE NRINCIDCSOSN = 3");
    const QString after = stored();
    apply(window);
    ASSERT_EQ(dialogs->errors().size(), 1);
    // %TODAY%: the day a record without a start ahead uses its codes on.
    EXPECT_EQ(dialogs->errors()[0],
              QString::fromUtf8(c.message).replace(
                  QStringLiteral("%TODAY%"),
                  QDate::currentDate().toString(QStringLiteral("dd/MM/yyyy"))));
    EXPECT_EQ(stored(), after);
    EXPECT_EQ(historyRows(), historyBefore);
    ASSERT_TRUE(form->frmAlterarSelecionados);  // stays open to correct
    if (*c.focused) {
        EXPECT_EQ(window->focusWidget() ? window->focusWidget()->objectName() : QString(),
                  QString::fromUtf8(c.focused));
    }
    EXPECT_EQ(window->checkedRows(), std::vector<int>(c.ticked.begin(), c.ticked.end()));
    window->close();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SelectionChangeRefusalTest,
    ::testing::Values(
        RefusalCase{"NothingTicked", {}, 0, "", "", "Marque os registros que mudam.", ""},
        RefusalCase{"NothingToChange",
                    {0},
                    -1,
                    "",
                    "",
                    "Escolha o novo CSOSN ou informe a nova classificação IBS/CBS: nada foi "
                    "alterado.",
                    "dcbNovoCSOSN"},
        RefusalCase{"AlreadyHeld",
                    {0},
                    0,
                    "",
                    "",
                    "Os registros marcados já têm esses valores: nada foi alterado.",
                    ""},
        RefusalCase{
            "UnknownCst", {0, 1}, -1, "999", "", "CST IBS/CBS não cadastrado.", "edtNovoCstIbsCbs"},
        RefusalCase{"CstEnded",
                    {0, 1},
                    -1,
                    "410",
                    "",
                    "CST IBS/CBS fora de vigência: escolha um código vigente. (CSOSN nº 1, "
                    "usada a partir de %TODAY%)",
                    "edtNovoCstIbsCbs"},
        RefusalCase{"ClassificationOfAnotherCst",
                    {0, 1},
                    0,
                    "200",
                    "000001",
                    "Classificação tributária de outro CST IBS/CBS: os três primeiros dígitos "
                    "da classificação devem ser o CST (a NF-e seria rejeitada: rejeição 1024).",
                    "edtNovoClassTrib"},
        RefusalCase{"ClassificationWithoutCst",
                    {0},
                    -1,
                    "",
                    "000001",
                    "Classificação tributária de outro CST IBS/CBS: os três primeiros dígitos "
                    "da classificação devem ser o CST (a NF-e seria rejeitada: rejeição 1024).",
                    "edtNovoClassTrib"},
        RefusalCase{"ClassificationEnded",
                    {0},
                    -1,
                    "000",
                    "000002",
                    "Classificação tributária fora de vigência: escolha um código vigente. "
                    "(CSOSN nº 1, usada a partir de %TODAY%)",
                    "edtNovoClassTrib"},
        // The server refuses the whole change and names the record another clerk changed.
        RefusalCase{"ChangedByAnotherClerk",
                    {0, 2},
                    9,
                    "",
                    "",
                    "A CSOSN nº 3 foi alterada ou excluída por outro usuário depois de "
                    "carregada: nada foi gravado. Atualize a lista e tente novamente.",
                    ""}),
    CaseName());
