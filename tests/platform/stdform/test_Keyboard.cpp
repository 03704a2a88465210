// The standard form from the keyboard: the shortcuts of the standard actions, Enter as Tab,
// F2 on a box with a lookup button, and focus that shows on combo boxes and check boxes.
#include "../ui/UiFixture.h"
#include "DataPacket.h"
#include "TApplication.h"
#include "TBtnPesquisa.h"
#include "TButtonFlat.h"
#include "TCheckBox.h"
#include "TClientDataSet.h"
#include "TComboBox.h"
#include "TDBEdit.h"
#include "TDBSortGrid.h"
#include "TDataSource.h"
#include "TEdit.h"
#include "TFocusManager.h"
#include "TMenuItem.h"
#include "TPageControl.h"
#include "TPanel.h"
#include "TScrollBox.h"
#include "TTabSheet.h"
#include "TfrmPadrao.h"

#include <QImage>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPointer>
#include <QTest>

namespace {

// A screen with a header (a code box and its lookup button, a combo box) and a form page with
// two bound boxes and a check box.
class TfrmTeclado : public TfrmPadrao {
public:
    explicit TfrmTeclado(QWidget* owner) : TfrmPadrao(owner) {
        panHeader = new TPanel(this, "panHeader");
        panHeader->SetHeight(60);
        AddTopPanel(panHeader);
        edtCodigo = new TEdit(panHeader, "edtCodigo");
        edtCodigo->SetBounds(10, 6, 60, 22);
        edtCodigo->SetTabOrder(0);
        btpCodigo = new TBtnPesquisa(panHeader, "btpCodigo");
        btpCodigo->SetBounds(72, 6, 21, 21);
        btpCodigo->SetTabOrder(1);
        btpCodigo->SetTitle("Códigos");
        cbbTipo = new TComboBox(panHeader, "cbbTipo");
        cbbTipo->SetItems({"Entrada", "Saída"});
        cbbTipo->SetBounds(100, 6, 100, 22);
        cbbTipo->SetTabOrder(2);

        dbeCodigo = new TDBEdit(scbFormulario->Content(), "dbeCodigo");
        dbeCodigo->SetBounds(10, 10, 100, 22);
        dbeCodigo->SetDataSource(dtsPadrao.get());
        dbeCodigo->SetDataField("CODIGO");
        dbeCodigo->SetTabOrder(0);
        dbeNome = new TDBEdit(scbFormulario->Content(), "dbeNome");
        dbeNome->SetBounds(10, 40, 200, 22);
        dbeNome->SetDataSource(dtsPadrao.get());
        dbeNome->SetDataField("NOME");
        dbeNome->SetTabOrder(1);
        chbAtivo = new TCheckBox(scbFormulario->Content(), "chbAtivo", "Ativo");
        chbAtivo->SetBounds(10, 70, 100, 22);
        chbAtivo->SetTabOrder(2);
    }
    void sbtVerificarClick(QObject* sender) override {
        calls << "Verificar:" + sender->objectName();
    }
    TPanel* panHeader;
    TEdit* edtCodigo;
    TBtnPesquisa* btpCodigo;
    TComboBox* cbbTipo;
    TDBEdit* dbeCodigo;
    TDBEdit* dbeNome;
    TCheckBox* chbAtivo;
    QStringList calls;
};

DataPacket people() {
    DataPacket p({{"CODIGO", 3}, {"NOME", 40}});
    for (const char* name : {"Ana", "Bia", "Carlos"}) {
        const size_t row = p.appendRow();
        p.setValue(row, 0, QString::number(101 + int(row)));
        p.setValue(row, 1, QString::fromUtf8(name));
    }
    return p;
}

class KeyboardTest : public UiFixture {
protected:
    void SetUp() override {
        UiFixture::SetUp();
        ds.AddField("CODIGO", 3, "Código");
        ds.AddField("NOME", 40, "Nome");
        form = TApplication::CreateForm<TfrmTeclado>(nullptr);
        form->dtsPadrao->SetDataSet(&ds);
        ds.SetData(people());
        form->Show();
        form->activateWindow();
        active = QTest::qWaitForWindowActive(form.data());
    }
    void TearDown() override {
        delete form;
        UiFixture::TearDown();
    }
    // A key pressed where the focus is, as the user presses it.
    void press(QWidget* at, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        form->FocusManager().userMoveTo(at);
        QTest::keyClick(at, Qt::Key(key), modifiers);
    }

    TClientDataSet ds{"cdsTeste"};
    QPointer<TfrmTeclado> form;
    bool active = false;
};

TEST_F(KeyboardTest, MenusAndHintsShowTheShortcuts) {
    const std::pair<TMenuItem*, const char*> items[] = {
        {form->mnuIncluir, "Ins"},
        {form->mnuAlterar, "Ctrl+E"},
        {form->mnuConfirmar, "Ctrl+Return"},
        {form->mnuCancelar, "Esc"},
        {form->mnuExcluir, "Ctrl+Del"},
        {form->mnuVerificar, "F5"},
        {form->mnuProcurar, "Ctrl+F"},
        {form->mnuFechar, "Ctrl+F4"},
        {form->mnuAjuda, "F1"},
        {form->mnuPesquisarCampo, "F2"},
    };
    for (const auto& [item, keys] : items)
        EXPECT_EQ(item->shortcut().toString(QKeySequence::PortableText), keys)
            << item->objectName().toStdString();
    EXPECT_EQ(form->sbtIncluir->Hint(), "Incluir (Ins)");
    EXPECT_EQ(form->sbtExcluir->Hint(), "Excluir (Ctrl+Del)");
    // Every tool button's action is in a menu.
    const QList<QAction*> screenMenu = form->mnuTela->SubMenu()->actions();
    for (TMenuItem* item : {form->mnuOrdenar, form->mnuAjuda, form->mnuFechar})
        EXPECT_TRUE(screenMenu.contains(item)) << item->objectName().toStdString();
}

// Each shortcut runs its action from inside an edit box, and only while it is available.
TEST_F(KeyboardTest, ShortcutsRunTheStandardActions) {
    if (!active)
        GTEST_SKIP() << "the platform does not activate windows";
    form->mnuFolhaDadosClick(nullptr);

    press(form->edtCodigo, Qt::Key_Insert);
    ASSERT_EQ(ds.State(), TDataSetState::dsInsert);
    press(form->dbeNome, Qt::Key_Insert);  // no second insert while inserting
    EXPECT_EQ(ds.RecordCount(), 4);

    dialogs.answerNext(mrYes);
    press(form->dbeNome, Qt::Key_Escape);
    EXPECT_EQ(dialogs.takeShown().value(0).text, "Deseja cancelar as alterações?");
    EXPECT_EQ(ds.State(), TDataSetState::dsBrowse);
    EXPECT_EQ(ds.RecordCount(), 3);

    form->sbtAlterarClick(nullptr);
    QTest::keyClicks(form->dbeNome, "X");
    press(form->dbeNome, Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(ds.State(), TDataSetState::dsBrowse);
    EXPECT_EQ(ds.FieldByName("NOME").AsString(), "AnaX");

    // Ctrl+Del from a bound edit box: the box does not keep it for deleting a word.
    dialogs.answerNext(mrYes);
    press(form->dbeNome, Qt::Key_Delete, Qt::ControlModifier);
    EXPECT_EQ(dialogs.takeShown().value(0).text, "Confirma a exclusão do registro?");
    EXPECT_EQ(ds.RecordCount(), 2);

    press(form->edtCodigo, Qt::Key_F5);
    EXPECT_EQ(form->calls, QStringList{"Verificar:mnuVerificar"});

    dialogs.chooseNextRow(1);
    press(form->edtCodigo, Qt::Key_F, Qt::ControlModifier);
    EXPECT_EQ(ds.RecNo(), 2);
    EXPECT_EQ(dialogs.takeShown().value(0).kind, ScriptedDialogService::Kind::Lookup);

    // Esc while browsing: the cancel action is unavailable, nothing is asked.
    press(form->edtCodigo, Qt::Key_Escape);
    EXPECT_TRUE(dialogs.shown().isEmpty());

    press(form->edtCodigo, Qt::Key_F4, Qt::ControlModifier);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(form.isNull());
}

// Ctrl+L reaches the filter box from anywhere in the window, Enter there goes on to the list,
// and Enter on a record of the list edits it.
TEST_F(KeyboardTest, CtrlLReachesTheFilterAndEnterInTheListEdits) {
    if (!active)
        GTEST_SKIP() << "the platform does not activate windows";
    form->mnuFolhaDadosClick(nullptr);
    press(form->edtCodigo, Qt::Key_L, Qt::ControlModifier);
    ASSERT_EQ(form->FocusManager().Current(), form->edtFiltro);
    press(form->edtFiltro, Qt::Key_Return);
    ASSERT_EQ(form->FocusManager().Current(), form->BrowseGrid());
    press(form->BrowseGrid(), Qt::Key_Return);
    EXPECT_EQ(ds.State(), TDataSetState::dsEdit);
}

TEST_F(KeyboardTest, EnterMovesToTheNextControlInTheHeaderAndOnTheFormPage) {
    form->sbtAlterarClick(nullptr);  // the form page, editing
    for (auto [from, to] : {std::pair<QWidget*, QWidget*>{form->dbeCodigo, form->dbeNome},
                            {form->dbeNome, form->chbAtivo},
                            {form->edtCodigo, form->cbbTipo}}) {
        form->FocusManager().userMoveTo(from);
        QTest::keyClick(from, Qt::Key_Return);
        EXPECT_EQ(form->FocusManager().Current(), to) << from->objectName().toStdString();
    }
    // The keypad's Enter too; Ctrl+Enter is not a move.
    form->FocusManager().userMoveTo(form->dbeCodigo);
    QTest::keyClick(form->dbeCodigo, Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(form->FocusManager().Current(), form->dbeNome);
}

TEST_F(KeyboardTest, F2OpensTheLookupOfTheFocusedBox) {
    TClientDataSet codes("cdsCodigos");
    codes.AddField("CODIGO", 2, "Código");
    codes.CreateDataSet();
    codes.Append();
    codes.FieldByName("CODIGO").SetAsString("07");
    codes.Post();
    form->btpCodigo->SetDataSet(&codes);
    QStringList chosen;
    form->btpCodigo->OnAfterPesq = [&](QObject*) {
        chosen << codes.FieldByName("CODIGO").AsString();
    };

    dialogs.chooseNextRow(0);
    form->FocusManager().userMoveTo(form->edtCodigo);
    EXPECT_TRUE(form->PesquisarCampo());
    EXPECT_EQ(chosen, QStringList{"07"});
    EXPECT_EQ(form->FocusManager().Current(), form->edtCodigo);  // the button takes no focus
    EXPECT_EQ(form->btpCodigo->focusPolicy(), Qt::NoFocus);

    // A box without a lookup button, and a disabled button: nothing opens.
    form->FocusManager().userMoveTo(form->cbbTipo);
    EXPECT_FALSE(form->PesquisarCampo());
    form->btpCodigo->SetEnabled(false);
    form->FocusManager().userMoveTo(form->edtCodigo);
    EXPECT_FALSE(form->PesquisarCampo());
    EXPECT_EQ(dialogs.shown().size(), 1);

    if (!active)
        return;
    form->btpCodigo->SetEnabled(true);
    dialogs.chooseNextRow(0);
    press(form->edtCodigo, Qt::Key_F2);
    EXPECT_EQ(chosen.size(), 2);
}

TEST_F(KeyboardTest, ComboBoxesAndCheckBoxesShowTheirFocus) {
    for (QWidget* control : QList<QWidget*>{form->cbbTipo, form->chbAtivo}) {
        SCOPED_TRACE(control->objectName().toStdString());
        if (control == form->chbAtivo)
            form->sbtAlterarClick(nullptr);
        form->FocusManager().userMoveTo(form->edtCodigo);
        const QImage without = control->grab().toImage();
        form->FocusManager().userMoveTo(control);
        const QImage with = control->grab().toImage();
        const QColor highlight = control->palette().color(QPalette::Active, QPalette::Highlight);
        EXPECT_EQ(with.pixelColor(1, control->height() / 2), highlight);
        EXPECT_NE(without.pixelColor(1, control->height() / 2), highlight);
    }
}

}  // namespace

namespace {

// Two screens in the host's MDI area: each one's shortcuts act on the screen that has the
// focus, and Ctrl+F4 closes that screen through its own close handling.
TEST(KeyboardMdi, ShortcutsActOnTheScreenWithTheFocus) {
    ScriptedDialogService dialogs;
    QMainWindow window;
    auto* area = new QMdiArea(&window);
    window.setCentralWidget(area);
    window.resize(1300, 800);
    window.show();
    Application().SetMainWindow(&window, area);
    window.activateWindow();
    if (!QTest::qWaitForWindowActive(&window)) {
        Application().SetMainWindow(nullptr, nullptr);
        GTEST_SKIP() << "the platform does not activate windows";
    }
    TClientDataSet first("cdsPrimeira"), second("cdsSegunda");
    QPointer<TfrmTeclado> a = TApplication::CreateForm<TfrmTeclado>(nullptr);
    QPointer<TfrmTeclado> b = TApplication::CreateForm<TfrmTeclado>(nullptr);
    for (auto [form, ds] : {std::pair{a.data(), &first}, std::pair{b.data(), &second}}) {
        ds->AddField("CODIGO", 3, "Código");
        ds->AddField("NOME", 40, "Nome");
        form->dtsPadrao->SetDataSet(ds);
        ds->SetData(people());
        form->Show();
    }
    area->setActiveSubWindow(a->SubWindow());
    a->FocusManager().userMoveTo(a->edtCodigo);
    QTest::keyClick(a->edtCodigo, Qt::Key_F5);
    EXPECT_EQ(a->calls, QStringList{"Verificar:mnuVerificar"});
    EXPECT_TRUE(b->calls.isEmpty());

    QTest::keyClick(a->edtCodigo, Qt::Key_F4, Qt::ControlModifier);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(a.isNull());
    EXPECT_FALSE(b.isNull());
    EXPECT_EQ(area->subWindowList().size(), 1);
    delete b;
    Application().SetMainWindow(nullptr, nullptr);
}

}  // namespace
