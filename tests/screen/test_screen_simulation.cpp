// "Qual regra se aplica?": the tester window opened from the maintenance menu and the grid's
// menu, its boxes as the header leaves them, the checks of what the clerk typed, the keyboard,
// and the server's answer for the rules of a small tree of products.
#include "ScreenFixture.h"

#include "CaseName.h"
#include "RuleFixture.h"
#include "ScreenComponents.h"
#include "TBtnPesquisa.h"
#include "TPopupMenu.h"
#include "TfrmCSOSN.h"
#include "TfrmSimulacao.h"

#include <QDate>
#include <QMenu>
#include <QPushButton>
#include <QTest>

class SimulationTest : public ScreenFixture {
protected:
    // The tester for a loaded header; registration empty: the header has none.
    TfrmSimulacao* open(const QString& registration) {
        loadFilter("01", registration, false, "01");
        dialogs->clear();
        EXPECT_TRUE(form->mnuSimular->Enabled());
        form->mnuSimular->trigger();
        return form->frmSimulacao;
    }
    void simulate(TfrmSimulacao* window) { window->btnSimular->click(); }
};

TEST_F(SimulationTest, TheMenusOpenItOnceTheHeaderIsLoaded) {
    EXPECT_FALSE(form->mnuSimular->Enabled());
    EXPECT_FALSE(form->mnuCobertura->Enabled());
    EXPECT_EQ(form->mnuSimular->Caption(), "&Qual regra se aplica?...");
    EXPECT_EQ(form->mnuCobertura->Caption(), "Co&bertura...");
    const QList<QAction*> maintenance = form->mnuManutencao->SubMenu()->actions();
    EXPECT_TRUE(maintenance.contains(form->mnuSimular));
    EXPECT_TRUE(maintenance.contains(form->mnuCobertura));
    EXPECT_TRUE(form->pmnGrade->actions().contains(form->mnuSimular));

    TfrmSimulacao* window = open("IE01");
    ASSERT_TRUE(window);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->objectName(), "frmSimulacao");
    // A second choice brings the same window forward.
    form->mnuSimular->trigger();
    EXPECT_EQ(form->frmSimulacao, window);
    // Editing a record is no time to ask: the menu waits for the browse.
    click(form->sbtIncluir);
    EXPECT_FALSE(form->mnuSimular->Enabled());
    EXPECT_FALSE(form->mnuCobertura->Enabled());
    dialogs->answerNext(mrYes);
    click(form->sbtCancelar);
    EXPECT_TRUE(form->mnuSimular->Enabled());

    window->findChild<QPushButton*>("btnFechar")->click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(form->frmSimulacao);
}

// The header's values hold for the item; its registration box is the clerk's only when the
// header names none.
TEST_F(SimulationTest, TheBoxesStartFromTheHeader) {
    TfrmSimulacao* window = open("IE01");
    ASSERT_TRUE(window);
    EXPECT_EQ(window->edtSimInscEsta->Text(), "IE01");
    EXPECT_FALSE(window->edtSimInscEsta->isEnabled());
    EXPECT_FALSE(window->btpSimInscEsta->isEnabled());
    EXPECT_EQ(window->edtSimData->Text(),
              QDate::currentDate().toString(QStringLiteral("dd/MM/yyyy")));
    EXPECT_TRUE(window->edtSimProduto->Text().isEmpty());
    EXPECT_FALSE(window->chbSimInterest->Checked());
    EXPECT_TRUE(window->lblSimResultado->Caption().isEmpty());
    for (const char* value :
         {"01 - Comercial Alfa Ltda", "Entrada", "01 - Compra para comercialização"}) {
        bool found = false;
        for (TLabel* label : window->findChildren<TLabel*>())
            found |= label->Caption() == QString::fromUtf8(value);
        EXPECT_TRUE(found) << value;
    }
    window->close();

    loadFilter("01", "", false, "01");
    form->mnuSimular->trigger();
    window = form->frmSimulacao;
    ASSERT_TRUE(window);
    EXPECT_TRUE(window->edtSimInscEsta->isEnabled());
    EXPECT_TRUE(window->edtSimInscEsta->Text().isEmpty());
    // Its lookup lists the company's registrations.
    dialogs->chooseNextRow(1);
    window->btpSimInscEsta->click();
    EXPECT_EQ(window->edtSimInscEsta->Text(), "IE02");
    window->close();
}

// What the clerk typed is checked before anything is asked: the message names what is wrong
// and the focus goes to the box at fault.
struct BoxCase {
    std::string name;
    QString registration, product, date;
    QString message;
    const char* box;
};

class SimulationBoxTest : public SimulationTest, public ::testing::WithParamInterface<BoxCase> {};

TEST_P(SimulationBoxTest, ARefusedBoxIsNamedAndTakesTheFocus) {
    const BoxCase& c = GetParam();
    TfrmSimulacao* window = open("");
    ASSERT_TRUE(window);
    typeIn(window->edtSimInscEsta, c.registration);
    typeIn(window->edtSimProduto, c.product);
    typeIn(window->edtSimData, c.date);
    simulate(window);
    ASSERT_EQ(dialogs->errors(), QStringList{c.message});
    EXPECT_EQ(window->focusWidget()->objectName(), c.box);
    EXPECT_TRUE(window->lblSimResultado->Caption().isEmpty());
    window->close();
}

const BoxCase kBoxCases[] = {
    {"NoRegistration", "", "101001", "02012027", "Inscrição estadual deve ser informada.",
     "edtSimInscEsta"},
    {"UnknownRegistration", "IE77", "101001", "02012027", "Inscrição estadual não cadastrada.",
     "edtSimInscEsta"},
    {"RegistrationOfAnotherCompany", "IE99", "101001", "02012027",
     "Inscrição estadual não cadastrada.", "edtSimInscEsta"},
    {"NoProduct", "IE01", "", "02012027", "Produto deve ser informado.", "edtSimProduto"},
    {"UnknownProduct", "IE01", "999999", "02012027", "Produto não cadastrado.", "edtSimProduto"},
    // A commission item is no product of the rules: the product list leaves it out.
    {"CommissionItem", "IE01", "101003", "02012027", "Produto não cadastrado.", "edtSimProduto"},
    {"ImpossibleDate", "IE01", "101001", "30022027",
     "Data inválida: informe a data do documento no formato dd/mm/aaaa.", "edtSimData"},
    {"IncompleteDate", "IE01", "101001", "0201",
     "Data inválida: informe a data do documento no formato dd/mm/aaaa.", "edtSimData"},
};
INSTANTIATE_TEST_SUITE_P(SimulationTest, SimulationBoxTest, ::testing::ValuesIn(kBoxCases),
                         CaseName());

// The product is typed by its tree code or chosen from the tree, as on the form page; its name
// shows beside it, and a new code clears the name.
TEST_F(SimulationTest, TheProductComesFromTheTree) {
    TfrmSimulacao* window = open("IE01");
    ASSERT_TRUE(window);
    dialogs->chooseNextRow(3);
    window->btpSimProduto->click();
    const auto shown = dialogs->takeShown();
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown.first().title, "Produto");
    EXPECT_EQ(window->edtSimProduto->Text(), "101002");
    EXPECT_EQ(window->edtSimNmProduto->Text(), "Feijão carioca");
    typeIn(window->edtSimProduto, "101001");
    EXPECT_TRUE(window->edtSimNmProduto->Text().isEmpty());
    window->close();
}

TEST_F(SimulationTest, EnterRunsItAndEscClosesIt) {
    TfrmSimulacao* window = open("IE01");
    ASSERT_TRUE(window);
    // Enter in a box runs Simular: here it finds the product missing.
    typeIn(window->edtSimData, "02012027");
    QTest::keyClick(window->edtSimData, Qt::Key_Return);
    EXPECT_EQ(dialogs->errors(), QStringList{"Produto deve ser informado."});
    EXPECT_EQ(window->focusWidget(), window->edtSimProduto);
    dialogs->clear();
    // The Alt keys of the labels reach their boxes in the window the clerk works in.
    window->activateWindow();
    QApplication::setActiveWindow(window);
    if (QTest::qWaitForWindowActive(window) && window->isActiveWindow()) {
        QTest::keyClick(window, Qt::Key_D, Qt::AltModifier);
        EXPECT_EQ(QApplication::focusWidget(), window->edtSimData);
        QTest::keyClick(window, Qt::Key_P, Qt::AltModifier);
        EXPECT_EQ(QApplication::focusWidget(), window->edtSimProduto);
        // F2 opens the lookup of the box with the focus.
        dialogs->chooseNextRow(2);
        QTest::keyClick(window->edtSimProduto, Qt::Key_F2);
        EXPECT_EQ(window->edtSimProduto->Text(), "101001");
        EXPECT_EQ(window->edtSimNmProduto->Text(), "Arroz tipo 1");
    }
    QTest::keyClick(window->edtSimProduto, Qt::Key_Escape);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(form->frmSimulacao);
}
