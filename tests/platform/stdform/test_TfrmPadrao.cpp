// The standard form: its parts, what its standard handlers do, availability by state, and its
// release on close.
#include "../ui/UiFixture.h"
#include "DataPacket.h"
#include "TApplication.h"
#include "TButtonFlat.h"
#include "TClientDataSet.h"
#include "TDBEdit.h"
#include "TDBNavigator.h"
#include "TDBSortGrid.h"
#include "TDBText.h"
#include "TDataSource.h"
#include "TEdit.h"
#include "TFocusManager.h"
#include "TLabel.h"
#include "TMainMenu.h"
#include "TMenuItem.h"
#include "TMessages.h"
#include "TPageControl.h"
#include "TPanel.h"
#include "TPopupMenu.h"
#include "TScrollBox.h"
#include "TTabSheet.h"
#include "TfrmPadrao.h"

#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QTest>

namespace {

// A screen on the standard form: records the standard handlers the form calls.
class TfrmTeste : public TfrmPadrao {
public:
    // The base constructor must already have built scbFormulario and dtsPadrao, since the box is
    // placed in the first and bound to the second. NOME is the field the confirm test types into.
    explicit TfrmTeste(QWidget* owner) : TfrmPadrao(owner) {
        dbeNome = new TDBEdit(scbFormulario->Content(), "dbeNome");
        dbeNome->SetBounds(10, 10, 200, 22);
        dbeNome->SetDataSource(dtsPadrao.get());
        dbeNome->SetDataField("NOME");
    }
    // The base handler runs first, so an entry in calls means the standard handler has returned.
    // FormClose and pgcPadraoChange record in the same way.
    void FormCreate(QObject* sender) override {
        TfrmPadrao::FormCreate(sender);
        calls << "FormCreate";
    }
    void FormClose(QObject* sender, TCloseAction& action) override {
        TfrmPadrao::FormClose(sender, action);
        calls << "FormClose";
    }
    // A null sender is recorded with an empty name, as "pgcPadraoChange:".
    void pgcPadraoChange(QObject* sender) override {
        TfrmPadrao::pgcPadraoChange(sender);
        calls << "pgcPadraoChange:" + (sender ? sender->objectName() : QString());
    }
    // The base handler is not called here. The sender's name in the entry tells a click on the
    // button from a choice of the menu item; sender must not be null.
    void sbtVerificarClick(QObject* sender) override {
        calls << "sbtVerificarClick:" + sender->objectName();
    }
    TDBEdit* dbeNome;
    // Entries stand in the order of the calls. CreateForm already leaves "FormCreate" at index 0,
    // so tests either skip that entry or clear the list before they act.
    QStringList calls;
};

// Builds rows with codes from 101 upwards and names that repeat after four: people(3) gives 101
// Carlos, 102 Ana, 103 Bia, and a fifth row would be Carlos again. With 0 the packet has its
// fields but no rows, which opens a data set that is empty rather than closed.
DataPacket people(int count) {
    DataPacket p({{"CODIGO", 3}, {"NOME", 40}});
    const char* names[] = {"Carlos", "Ana", "Bia", "Duda"};
    for (int i = 0; i < count; ++i) {
        const size_t row = p.appendRow();
        p.setValue(row, 0, QString::number(101 + i));
        p.setValue(row, 1, QString::fromLatin1(names[i % 4]));
    }
    return p;
}

class StandardFormTest : public UiFixture {
protected:
    // The data set gets its fields but no data, so each test starts with a visible form on a
    // closed data set and loads the records it needs.
    void SetUp() override {
        UiFixture::SetUp();
        ds.AddField("CODIGO", 3, "Código");
        ds.AddField("NOME", 40, "Nome");
        form = TApplication::CreateForm<TfrmTeste>(nullptr);
        form->dtsPadrao->SetDataSet(&ds);
        form->Show();
    }
    // The form goes first, while ds, which its data source points to, still exists. If the form
    // has already been destroyed, the QPointer is null and the delete does nothing.
    void TearDown() override {
        delete form;
        UiFixture::TearDown();
    }
    // The button is checked first because a disabled one would ignore the click and the test would
    // fail later with a less clear message. ASSERT_TRUE leaves just this helper; the calling test
    // goes on.
    void click(QWidget* w) {
        ASSERT_TRUE(w->isEnabled()) << w->objectName().toStdString() << " is disabled";
        QTest::mouseClick(w, Qt::LeftButton);
    }

    TClientDataSet ds{"cdsTeste"};
    QPointer<TfrmTeste> form;
};

TEST_F(StandardFormTest, BuildsTheStandardParts) {
    const char* buttons[] = {"sbtConfirmar", "sbtCancelar", "sbtIncluir",   "sbtAlterar",
                             "sbtExcluir",   "sbtProcurar", "sbtVerificar", "sbtOrdenar",
                             "sbtAjuda",     "sbtFechar",   "sbtImprimir"};
    for (const char* name : buttons) {
        // The search starts at panMenu, so a button that exists elsewhere on the form does not
        // count.
        auto* b = form->panMenu->findChild<TButtonFlat*>(name);
        ASSERT_NE(b, nullptr) << name;
        EXPECT_FALSE(b->Hint().isEmpty()) << name;
        // A button that took the focus would pull it out of the box being edited; the confirm test
        // relies on the focus staying there.
        EXPECT_EQ(b->focusPolicy(), Qt::NoFocus) << name;
    }
    EXPECT_NE(form->panMenu->findChild<TLabel*>("lblCodTela"), nullptr);
    EXPECT_EQ(form->pgcPadrao->Pages(0), form->findChild<TTabSheet*>("tshFolhaDados"));
    EXPECT_EQ(form->pgcPadrao->Pages(1), form->findChild<TTabSheet*>("tshFormulario"));
    EXPECT_TRUE(form->panDbgPadrao->isAncestorOf(form->findChild<TDBSortGrid*>("dbgPadrao")));
    EXPECT_TRUE(form->tshFormulario->isAncestorOf(form->findChild<TScrollBox*>("scbFormulario")));
    EXPECT_NE(form->panNavigator->findChild<TDBText*>("dbtNome"), nullptr);
    EXPECT_NE(form->panNavigator->findChild<TDBNavigator*>("dbnPadrao"), nullptr);
    EXPECT_EQ(form->mnuOperacao->SubMenu()->actions(),
              (QList<QAction*>{form->mnuFormulario, form->mnuFolhaDados}));
    EXPECT_EQ(form->mnuManutencao->Count(), 7);
    EXPECT_EQ(form->Proximo1->Caption(), "Próximo");
    EXPECT_EQ(form->findChild<TMainMenu*>("mnuMenu"), form->mnuMenu);
    EXPECT_EQ(form->findChild<TPopupMenu*>("pmnNavegar"), form->pmnNavegar);
    EXPECT_EQ(form->msgMensagensPadroes->Msg("Canc"), "Deseja cancelar as alterações?");
    EXPECT_EQ(form->calls.value(0), "FormCreate");
}

TEST_F(StandardFormTest, ButtonsAndMenuItemsFollowTheState) {
    struct Case {
        const char* state;
        // Brings the data set from closed to the state under test; the loop closes it before each
        // call.
        std::function<void()> reach;
        QStringList enabled;
    };
    // These two stay enabled in every state, even without open data, so that the user can get help
    // or leave the screen.
    const QStringList always{"sbtAjuda", "sbtFechar"};
    const Case cases[] = {
        {"inactive", [] {}, always},
        {"browse, empty", [this] { ds.SetData(people(0)); },
         always + QStringList{"sbtIncluir", "sbtVerificar"}},
        {"browse, with records", [this] { ds.SetData(people(3)); },
         always + QStringList{"sbtIncluir", "sbtVerificar", "sbtAlterar", "sbtExcluir",
                              "sbtProcurar", "sbtOrdenar", "sbtImprimir"}},
        {"edit",
         [this] {
             ds.SetData(people(3));
             ds.Edit();
         },
         always + QStringList{"sbtConfirmar", "sbtCancelar"}},
        {"insert",
         [this] {
             ds.SetData(people(3));
             ds.Insert();
         },
         always + QStringList{"sbtConfirmar", "sbtCancelar"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        // The insert case starts with the edit of the case before it still pending. It is
        // cancelled first, so that Close works on a data set with no change under way.
        if (ds.State() == TDataSetState::dsEdit || ds.State() == TDataSetState::dsInsert)
            ds.Cancel();
        ds.Close();
        c.reach();
        QStringList enabled;
        for (TButtonFlat* b : form->panMenu->findChildren<TButtonFlat*>())
            if (b->isEnabled())
                enabled << b->objectName();
        // Both lists are sorted because findChildren returns the buttons in the order of the
        // object tree, which is not what is tested here.
        enabled.sort();
        QStringList expected = c.enabled;
        expected.sort();
        EXPECT_EQ(enabled, expected);
        // The maintenance menu mirrors its buttons.
        EXPECT_EQ(form->mnuIncluir->Enabled(), form->sbtIncluir->isEnabled());
        EXPECT_EQ(form->mnuConfirmar->Enabled(), form->sbtConfirmar->isEnabled());
        EXPECT_EQ(form->mnuExcluir->Enabled(), form->sbtExcluir->isEnabled());
        // An open data set has its data sheet.
        EXPECT_EQ(form->tshFolhaDados->Enabled() && form->mnuFolhaDados->Enabled(),
                  ds.Active() || c.state == std::string("inactive"));
    }
}

// Records that come and go in browse state (a reload, a deletion) change no state.
TEST_F(StandardFormTest, ActionsFollowTheRecordsWithinBrowse) {
    ds.SetData(people(1));
    EXPECT_TRUE(form->sbtAlterar->isEnabled());
    // Deleting the one record leaves the data set open with none, so the buttons must match the
    // "browse, empty" case although the state is still browse.
    ds.Delete();
    EXPECT_FALSE(form->sbtAlterar->isEnabled());
    EXPECT_FALSE(form->sbtExcluir->isEnabled());
    EXPECT_TRUE(form->sbtIncluir->isEnabled());
    ds.SetData(people(2));
    EXPECT_TRUE(form->sbtAlterar->isEnabled());
    EXPECT_TRUE(form->mnuExcluir->Enabled());
}

TEST_F(StandardFormTest, DataSheetIsEnabledAgainByAReload) {
    ds.SetData(people(2));
    // The page and its menu item are disabled by hand. The check after Close shows that closing
    // does not enable them; the next load does.
    form->tshFolhaDados->SetEnabled(false);
    form->mnuFolhaDados->SetEnabled(false);
    ds.Close();
    EXPECT_FALSE(form->tshFolhaDados->Enabled());
    ds.SetData(people(2));
    EXPECT_TRUE(form->tshFolhaDados->Enabled());
    EXPECT_TRUE(form->mnuFolhaDados->Enabled());
}

TEST_F(StandardFormTest, InsertEditAndConfirmThroughTheButtons) {
    ds.SetData(people(2));
    click(form->sbtIncluir);
    EXPECT_EQ(ds.State(), TDataSetState::dsInsert);
    // The new record counts before it is posted: 2 loaded plus 1 being inserted.
    EXPECT_EQ(ds.RecordCount(), 3);
    EXPECT_TRUE(ds.FieldByName("CODIGO").IsNull());

    // Starting from the data sheet makes the move to the form page a real change. The list is
    // cleared afterwards, so that the one entry expected below comes from sbtAlterar.
    form->pgcPadrao->SetActivePage(form->tshFolhaDados);
    form->calls.clear();
    // Drops the inserted record and returns to browse; sbtAlterar is disabled during an insert and
    // click would fail.
    ds.Cancel();
    click(form->sbtAlterar);
    EXPECT_EQ(ds.State(), TDataSetState::dsEdit);
    EXPECT_EQ(form->pgcPadrao->ActivePage(), form->tshFormulario);
    EXPECT_EQ(form->calls, QStringList{"pgcPadraoChange:pgcPadrao"});
    EXPECT_TRUE(form->dbeNome->CanFocus());  // the screen may put the focus there

    form->dbeNome->SetFocus();
    // With the old text selected, typing replaces it instead of adding to it.
    form->dbeNome->selectAll();
    QTest::keyClicks(form->dbeNome, "Carla");
    click(form->sbtConfirmar);  // the box keeps the focus; its text is posted
    EXPECT_EQ(ds.State(), TDataSetState::dsBrowse);
    EXPECT_EQ(ds.FieldByName("NOME").AsString(), "Carla");
    EXPECT_EQ(form->ActiveControl(), form->dbeNome);
}

TEST_F(StandardFormTest, CancelAndDeleteAskFirst) {
    ds.SetData(people(3));
    ds.Edit();
    ds.FieldByName("NOME").SetAsString("Outro");
    // The answer must be queued before the click, because the dialog is answered while the click
    // is being handled. "No" has to leave the edit pending, "Yes" has to bring back "Carlos".
    dialogs.answerNext(mrNo);
    click(form->sbtCancelar);
    EXPECT_EQ(ds.State(), TDataSetState::dsEdit);
    dialogs.answerNext(mrYes);
    click(form->sbtCancelar);
    EXPECT_EQ(ds.State(), TDataSetState::dsBrowse);
    EXPECT_EQ(ds.FieldByName("NOME").AsString(), "Carlos");
    // One question for each of the two clicks, with the same text.
    EXPECT_EQ(dialogs.texts(), QStringList(2, "Deseja cancelar as alterações?"));
    dialogs.clear();

    dialogs.answerNext(mrYes);
    click(form->sbtExcluir);
    EXPECT_EQ(ds.RecordCount(), 2);
    EXPECT_EQ(dialogs.texts(), QStringList{"Confirma a exclusão do registro?"});
    dialogs.clear();
}

TEST_F(StandardFormTest, SearchAndOrderChooseFromLists) {
    ds.SetData(people(4));
    // List rows count from 0 and RecNo from 1, so row 2 is record 3, Bia.
    dialogs.chooseNextRow(2);
    click(form->sbtProcurar);
    EXPECT_EQ(ds.RecNo(), 3);
    dialogs.chooseNextRow(1);  // the second visible field: "Nome"
    click(form->sbtOrdenar);
    EXPECT_EQ(ds.IndexFieldNames(), "NOME");
    const auto shown = dialogs.takeShown();
    ASSERT_EQ(shown.size(), 2);
    EXPECT_EQ(shown[0].title, "Procurar");
    // The search list has a row for each of the 4 records, the order list one for each of the 2
    // fields.
    EXPECT_EQ(shown[0].rows, 4);
    EXPECT_EQ(shown[1].title, "Ordenar por");
    EXPECT_EQ(shown[1].rows, 2);
}

TEST_F(StandardFormTest, ButtonsAndMenuItemsReachTheScreensHandlers) {
    ds.SetData(people(1));
    click(form->sbtVerificar);
    form->mnuVerificar->trigger();
    // mid(1) skips the "FormCreate" entry.
    EXPECT_EQ(form->calls.mid(1),
              (QStringList{"sbtVerificarClick:sbtVerificar", "sbtVerificarClick:mnuVerificar"}));
}

TEST_F(StandardFormTest, FailingStandardHandlerIsPresented) {
    form->dtsPadrao->SetDataSet(nullptr);
    // Without a data set the button would be disabled, so it is enabled by hand to let the click
    // reach the handler and make it fail.
    form->sbtIncluir->setEnabled(true);
    click(form->sbtIncluir);
    EXPECT_EQ(dialogs.errors(), QStringList{"Não há dados abertos nesta tela."});
    dialogs.clear();
}

TEST_F(StandardFormTest, MenuItemsShowTheirPage) {
    form->mnuFormularioClick(form->mnuFormulario);
    EXPECT_EQ(form->pgcPadrao->ActivePage(), form->tshFormulario);
    EXPECT_TRUE(form->mnuFormulario->Checked());
    EXPECT_FALSE(form->mnuFolhaDados->Checked());
    form->mnuFolhaDadosClick(form->mnuFolhaDados);
    EXPECT_EQ(form->pgcPadrao->ActivePage(), form->tshFolhaDados);
    EXPECT_TRUE(form->mnuFolhaDados->Checked());
    EXPECT_FALSE(form->mnuFormulario->Checked());
}

TEST_F(StandardFormTest, ScreenPanelsGoBelowTheToolbarAndFirstInTabOrder) {
    auto* header = new TPanel(form, "panCabecalho");
    header->SetHeight(106);
    auto* edit = new TEdit(header, "edtCdEmpresa");
    edit->SetBounds(10, 10, 40, 22);
    form->AddTopPanel(header);
    // A child widget added to a parent that is already visible stays hidden until it is shown.
    header->show();
    form->resize(721, 499);
    // Lets pending resize and layout events run before positions are read.
    QCoreApplication::processEvents();
    // QRect::bottom() is the last row inside the rectangle, so the next panel starts one below: a
    // panel at y 0 with height 106 has bottom 105, and its neighbour starts at 106.
    EXPECT_EQ(header->y(), form->panMenu->geometry().bottom() + 1);
    // The filter of the records stays right above the pages.
    EXPECT_EQ(form->panFiltro->y(), header->geometry().bottom() + 1);
    EXPECT_EQ(form->pgcPadrao->y(), form->panFiltro->geometry().bottom() + 1);
    // The box was created after the form's own controls, yet it must come first.
    EXPECT_EQ(form->FocusManager().TabStops().value(0), edit);
}

TEST(StandardFormLifecycle, ClosingTheMdiWindowReleasesTheForm) {
    ScriptedDialogService dialogs;
    QMainWindow window;
    auto* area = new QMdiArea(&window);
    window.setCentralWidget(area);
    window.resize(1300, 800);  // room for the bounds asked: a window that fits keeps them
    window.show();
    Application().SetMainWindow(&window, area);
    QPointer<TfrmTeste> form = TApplication::CreateForm<TfrmTeste>(nullptr);
    form->SetCaption("Teste");
    form->SetBounds(407, 163, 721, 499);
    form->Show();
    ASSERT_NE(form->SubWindow(), nullptr);
    EXPECT_EQ(area->subWindowList(), QList<QMdiSubWindow*>{form->SubWindow()});
    EXPECT_EQ(form->Bounds(), QRect(407, 163, 721, 499));
    EXPECT_EQ(form->SubWindow()->windowTitle(), "Teste");
    QStringList seen;
    // The list is copied out because the form, and calls with it, is gone by the time of the
    // checks. FormClose is called from here so that the standard closing still takes place.
    form->OnClose = [&seen, f = form.data()](QObject* sender, TCloseAction& action) {
        f->FormClose(sender, action);
        seen = f->calls;
    };
    form->SubWindow()->close();  // the window's close button
    // Deferred deletions wait for an event loop, and none is running here, so they are delivered
    // by hand before the form is expected to be gone.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(form.isNull());
    EXPECT_TRUE(seen.contains("FormClose"));
    EXPECT_TRUE(area->subWindowList().isEmpty());
    // The window and its area are local to this test, so the application must let go of them
    // before they are destroyed.
    Application().SetMainWindow(nullptr, nullptr);
}

}  // namespace
