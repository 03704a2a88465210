// Exceptions that leave event handlers: presented for user events, passed on for code events;
// the scripted dialog service as tests rely on it.
#include "Exception.h"
#include "TApplication.h"
#include "TButtonFlat.h"
#include "TCheckBox.h"
#include "TComboBox.h"
#include "TEdit.h"
#include "TMenuItem.h"
#include "UiFixture.h"

#include <QTest>
#include <QWidget>
#include <stdexcept>

namespace {

// Checks both routes an exception can take out of an event handler. TApplication::dispatch catches
// whatever the handler raises, shows it as an error and returns false; simulated keys and clicks
// end the same way, while setters and Click() called from code let the exception through to their
// caller. The tests read the outcome from the fixture's scripted dialogs, which record what was
// shown and hand out queued answers. That record builds up within a test, so it is cleared between
// steps. The last test covers the application-wide cursor override.
class DispatchTest : public UiFixture {};

TEST_F(DispatchTest, DispatcherPresentsWhatAHandlerRaises) {
    struct Case {
        const char* name;
        std::function<void()> handler;
        QStringList shown;
        bool result;
    };
    // An exception's own text is shown unchanged; a thrown value that carries no text, such as the
    // int 42, gets a fixed message instead.
    const Case cases[] = {
        {"platform exception",
         [] { throw Exception("Empresa não cadastrada."); },
         {"Empresa não cadastrada."},
         false},
        {"standard exception",
         [] { throw std::runtime_error("falha de conexão"); },
         {"falha de conexão"},
         false},
        {"anything else", [] { throw 42; }, {"Erro desconhecido."}, false},
        {"no exception", [] {}, {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TApplication::dispatch(c.handler), c.result);
        EXPECT_EQ(dialogs.errors(), c.shown);
        // Without this the next case would also find this case's message: the second would see two
        // errors where it expects one.
        dialogs.clear();
    }
}

TEST_F(DispatchTest, UserEventsPresentAndCodeEventsPropagate) {
    QWidget window;
    auto* edit = new TEdit(&window, "edtTeste");
    auto* button = new TButtonFlat(&window, "sbtTeste");
    auto* combo = new TComboBox(&window, "cbbTeste");
    auto* check = new TCheckBox(&window, "chbTeste");
    auto* item = new TMenuItem(&window, "mnuTeste", "Teste");
    combo->SetItems({"Entrada", "Saída"});
    // The selection is made before the handlers are attached, because a change from code would
    // raise right here. Starting at 0 also gives Key_Down a next item to move to.
    combo->SetItemIndex(0);
    auto fail = [](QObject* sender) { throw Exception("falhou: " + sender->objectName()); };
    edit->OnChange = fail;
    button->OnClick = fail;
    combo->OnChange = fail;
    check->OnClick = fail;
    item->OnClick = fail;
    window.show();

    // As the user: each failure is shown once, nothing escapes into Qt.
    QTest::keyClicks(edit, "1");
    QTest::mouseClick(button, Qt::LeftButton);
    QTest::keyClick(combo, Qt::Key_Down);
    QTest::mouseClick(check, Qt::LeftButton);
    item->trigger();
    EXPECT_EQ(dialogs.errors(),
              (QStringList{"falhou: edtTeste", "falhou: sbtTeste", "falhou: cbbTeste",
                           "falhou: chbTeste", "falhou: mnuTeste"}));
    // The check for no dialogs further down covers the code calls only if the five errors above
    // are gone.
    dialogs.clear();

    // From code: the exception reaches the caller and nothing is shown.
    EXPECT_THROW(edit->SetText("2"), Exception);
    EXPECT_THROW(button->Click(), Exception);
    // Key_Down left the index at 1, so 0 is a real change; setting 1 again would fire nothing and
    // raise nothing.
    EXPECT_THROW(combo->SetItemIndex(0), Exception);
    EXPECT_THROW(check->SetChecked(!check->Checked()), Exception);
    EXPECT_THROW(item->Click(), Exception);
    EXPECT_TRUE(dialogs.shown().isEmpty());
}

TEST_F(DispatchTest, CodeEventsFireOnlyOnRealChanges) {
    TEdit edit(nullptr, "edtTeste");
    TComboBox combo(nullptr, "cbbTeste");
    combo.SetItems({"Entrada", "Saída"});
    int edits = 0, combos = 0;
    edit.OnChange = [&](QObject*) { ++edits; };
    combo.OnChange = [&](QObject*) { ++combos; };
    edit.SetText("01");
    edit.SetText("01");
    combo.SetItemIndex(1);
    combo.SetItemIndex(1);
    combo.SetText("Entrada");
    combo.SetText("Outra");  // no such item: nothing chosen
    EXPECT_EQ(edits, 1);
    // The index goes from -1 to 1, stays at 1, then goes to 0 for "Entrada" and to -1 for "Outra":
    // four calls, three changes.
    EXPECT_EQ(combos, 3);
    EXPECT_EQ(combo.ItemIndex(), -1);
    EXPECT_EQ(combo.Text(), "");
}

TEST_F(DispatchTest, ScriptedDialogsAnswerFromTheQueueAndReportWhatWasNotExpected) {
    QStringList unexpected;
    dialogs.OnUnexpected = [&](const QString& f) { unexpected << f; };

    // Answers are used in the order queued: mrNo makes confirm() return false, then mrYes goes to
    // messageDlg.
    dialogs.answerNext(mrNo);
    dialogs.answerNext(mrYes);
    EXPECT_FALSE(Dialogs().confirm("Confirma exclusão?"));
    EXPECT_EQ(Dialogs().messageDlg("Deseja cancelar as alterações?", mtConfirmation, mbYesNo),
              mrYes);
    // Single-button dialogs need no answer.
    EXPECT_EQ(Dialogs().messageDlg("Pronto.", mtInformation, mbOK), mrOk);
    Dialogs().errorBox("Empresa deve ser informada.");
    EXPECT_TRUE(unexpected.isEmpty());
    EXPECT_EQ(dialogs.texts(), (QStringList{"Confirma exclusão?", "Deseja cancelar as alterações?",
                                            "Pronto.", "Empresa deve ser informada."}));
    EXPECT_EQ(dialogs.shown()[0].type, mtConfirmation);
    EXPECT_EQ(dialogs.shown()[0].buttons, mbYesNo);

    // A choice without an answer, or an answer of another kind, is reported and cancelled.
    EXPECT_EQ(Dialogs().messageDlg("Sem resposta?", mtConfirmation, mbYesNo), mrNo);
    // This queues a row for a list, which cannot answer a dialog with buttons.
    dialogs.chooseNextRow(0);
    EXPECT_EQ(Dialogs().messageDlg("Resposta errada?", mtConfirmation, mbYesNo), mrNo);
    // An assertion that stops the test, since the next lines index both entries.
    ASSERT_EQ(unexpected.size(), 2);
    EXPECT_TRUE(unexpected[0].contains("Sem resposta?"));
    EXPECT_TRUE(unexpected[1].contains("lookup list"));
    EXPECT_EQ(dialogs.failures(), unexpected);
    dialogs.clear();
}

TEST_F(DispatchTest, ScreenCursorOverridesTheApplicationCursor) {
    Application().SetScreenCursor(crHourGlass);
    ASSERT_NE(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
    Application().SetScreenCursor(crHourGlass);  // not stacked twice
    // Qt stacks override cursors, so a single reset brings back no override only if the repeated
    // call above pushed nothing.
    Application().SetScreenCursor(crDefault);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(Application().ScreenCursor(), crDefault);
}

}  // namespace
