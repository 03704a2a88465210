// The page control: disabled pages, hidden tabs, the changing guard, and code selection.
#include "Exception.h"
#include "TEdit.h"
#include "TFocusManager.h"
#include "TForm.h"
#include "TPageControl.h"
#include "TTabSheet.h"
#include "UiFixture.h"
#include "UiRoutines.h"

#include <QTabBar>
#include <QTest>
#include <memory>

namespace {

// Clicks real tabs of a page control on a shown form and compares the order of events in one
// shared log. The OnChanging handler logs the page being left and can refuse by its flag or by
// raising; OnChange logs the page arrived at. SetActivePage runs neither handler, so the tests use
// it to reach a starting page without touching the log. Focus tests add the exit of an edit to the
// same log, which shows where it falls between the two events.
class PageControlTest : public UiFixture {
protected:
    void SetUp() override {
        UiFixture::SetUp();
        form = std::make_unique<TForm>();
        form->resize(500, 300);
        pages = new TPageControl(form.get(), "pgcPadrao");
        pages->SetBounds(0, 40, 500, 260);
        dados = new TTabSheet(pages, "tshFolhaDados", "Folha de Dados");
        formulario = new TTabSheet(pages, "tshFormulario", "Formulário");
        mensagem = new TTabSheet(pages, "tshMensagem", "Mensagem");
        // Hidden before the handlers are set, so the setup itself logs nothing.
        mensagem->SetTabVisible(false);
        edit = new TEdit(formulario, "dbeCampo");
        header = new TEdit(form.get(), "edtCabecalho");
        // The page is logged and the permission stored before the raise, so a raising guard still
        // leaves its log entry.
        pages->OnChanging = [this](QObject*, bool& allow) {
            log << "changing:" + pages->ActivePage()->objectName();
            allow = allowChange;
            if (raiseInChanging)
                throw Exception("Inscrição estadual deve ser informada.");
        };
        pages->OnChange = [this](QObject*) {
            log << "change:" + pages->ActivePage()->objectName();
        };
        form->show();
    }
    void TearDown() override {
        // Destroys the form and all its controls before the base fixture cleans up; the raw
        // pointers below are dead from here on.
        form.reset();
        UiFixture::TearDown();
    }
    void click(TTabSheet* page) {
        // A page without a tab has an empty rectangle. The assertion leaves only this helper, so
        // the calling test goes on after the failure.
        const QRect tab = pages->TabRect(page);
        ASSERT_FALSE(tab.isEmpty()) << page->objectName().toStdString() << " has no tab";
        QTest::mouseClick(pages->TabBar(), Qt::LeftButton, {}, tab.center());
    }

    std::unique_ptr<TForm> form;
    // The pages and edits belong to the form through their parents; the test never deletes them.
    TPageControl* pages;
    TTabSheet *dados, *formulario, *mensagem;
    TEdit *edit, *header;
    QStringList log;
    bool allowChange = true;
    bool raiseInChanging = false;
};

TEST_F(PageControlTest, UserChangeAsksTheGuardThenChanges) {
    EXPECT_EQ(pages->ActivePage(), dados);
    click(formulario);
    // ActivePage still gives the old page during the guard and the new one after the change.
    EXPECT_EQ(log, (QStringList{"changing:tshFolhaDados", "change:tshFormulario"}));
    EXPECT_EQ(pages->ActivePage(), formulario);
    EXPECT_TRUE(edit->isVisible());
}

TEST_F(PageControlTest, GuardRefusesByPermissionOrByRaising) {
    SetActivePage(formulario);
    allowChange = false;
    click(dados);
    EXPECT_EQ(pages->ActivePage(), formulario);
    allowChange = true;
    // Permission is granted this time, so only the exception can keep the page.
    raiseInChanging = true;
    click(dados);
    EXPECT_EQ(pages->ActivePage(), formulario);
    EXPECT_EQ(dialogs.errors(), QStringList{"Inscrição estadual deve ser informada."});
    dialogs.clear();
    EXPECT_EQ(log, (QStringList{"changing:tshFormulario", "changing:tshFormulario"}));
}

TEST_F(PageControlTest, DisabledPageCannotBeChosenButCodeCanShowIt) {
    formulario->SetEnabled(false);
    // The guard is not even asked for a disabled page, hence the empty log.
    click(formulario);
    EXPECT_EQ(pages->ActivePage(), dados);
    EXPECT_TRUE(log.isEmpty());
    // Code selects without events; disabling the active page keeps it active.
    SetActivePage(formulario);
    EXPECT_EQ(pages->ActivePage(), formulario);
    dados->SetEnabled(false);
    formulario->SetEnabled(false);
    EXPECT_EQ(pages->ActivePage(), formulario);
    // The edit itself was never disabled; it follows its page.
    EXPECT_FALSE(edit->isEnabled());
    EXPECT_TRUE(log.isEmpty());
}

TEST_F(PageControlTest, HiddenTabPageIsShownOnlyByCode) {
    EXPECT_TRUE(pages->TabRect(mensagem).isEmpty());
    SetActivePage(mensagem);
    EXPECT_EQ(pages->ActivePage(), mensagem);
    EXPECT_TRUE(mensagem->isVisible());
    click(dados);  // from a page without a tab, back by the user
    EXPECT_EQ(pages->ActivePage(), dados);
    EXPECT_EQ(log, (QStringList{"changing:tshMensagem", "change:tshFolhaDados"}));
}

// The guard is asked while the focus is still in the control; only an allowed change leaves it.
TEST_F(PageControlTest, ClickingATabAsksTheGuardThenLeavesTheFocusedControl) {
    SetActivePage(formulario);
    // The edit's page has to be the active one first, as a hidden control cannot hold the focus.
    form->FocusManager().codeMoveTo(edit);
    // Logs who is current while the exit runs: the focus manager already names the page control.
    edit->OnExit = [this](QObject*) {
        log << "exit:dbeCampo:" + form->FocusManager().Current()->objectName();
    };
    click(dados);
    EXPECT_EQ(log, (QStringList{"changing:tshFormulario", "exit:dbeCampo:pgcPadrao",
                                "change:tshFolhaDados"}));
    EXPECT_EQ(form->FocusManager().Current(), pages);

    // A refusing guard: no exit runs and the focus stays.
    SetActivePage(formulario);
    // The allowed change above left the focus on the page control, so it is put back before the
    // refusal is tried.
    form->FocusManager().codeMoveTo(edit);
    log.clear();
    allowChange = false;
    click(dados);
    EXPECT_EQ(log, QStringList{"changing:tshFormulario"});
    EXPECT_EQ(form->FocusManager().Current(), edit);
    allowChange = true;

    // A raising exit ends the choice after the guard: no change, the focus stays.
    log.clear();
    // This handler logs nothing before it raises, so the log shows only the guard.
    edit->OnExit = [](QObject*) { throw Exception("Produto não cadastrado."); };
    click(dados);
    EXPECT_EQ(pages->ActivePage(), formulario);
    EXPECT_EQ(log, QStringList{"changing:tshFormulario"});
    EXPECT_EQ(form->FocusManager().Current(), edit);
    EXPECT_EQ(dialogs.errors(), QStringList{"Produto não cadastrado."});
    dialogs.clear();
}

TEST_F(PageControlTest, SetChildEnabledSwitchesInputsAndButtonsOnly) {
    auto* display = new TEdit(formulario, "edtNome");
    display->SetEnabled(false);
    display->SetTabStop(false);  // a read-only name display
    // The display is already disabled and outside the tab order, and switching the page's children
    // on again must not wake it.
    SetChildEnabled(formulario, false);
    EXPECT_FALSE(edit->isEnabled());
    SetChildEnabled(formulario, true);
    EXPECT_TRUE(edit->isEnabled());
    EXPECT_FALSE(display->isEnabled());
}

}  // namespace
