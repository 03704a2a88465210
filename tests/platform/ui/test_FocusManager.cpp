// Focus moves: the order of exit and enter events, raising handlers, Tab order, and what does
// not count as a move (other windows, tool buttons).
#include "Exception.h"
#include "TButtonFlat.h"
#include "TEdit.h"
#include "TFocusManager.h"
#include "TForm.h"
#include "TGroupBox.h"
#include "TPanel.h"
#include "UiFixture.h"

#include <QDialog>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>
#include <memory>

namespace {

// panA > grpA > edtA1, edtA2 (and a tool button sbtA); panB > edtB1; edtC directly on the form.
class FocusTest : public UiFixture {
protected:
    void SetUp() override {
        UiFixture::SetUp();
        form = std::make_unique<TForm>();
        form->resize(400, 300);
        panA = new TPanel(form.get(), "panA");
        panA->SetBounds(0, 0, 400, 100);
        grpA = new TGroupBox(panA, "grpA");
        grpA->SetBounds(0, 0, 300, 90);
        edtA1 = new TEdit(grpA, "edtA1");
        edtA1->SetBounds(10, 20, 80, 22);
        edtA2 = new TEdit(grpA, "edtA2");
        edtA2->SetBounds(100, 20, 80, 22);
        sbtA = new TButtonFlat(panA, "sbtA");
        sbtA->SetBounds(320, 10, 21, 21);
        panB = new TPanel(form.get(), "panB");
        panB->SetBounds(0, 100, 400, 100);
        edtB1 = new TEdit(panB, "edtB1");
        edtB1->SetBounds(10, 10, 80, 22);
        edtC = new TEdit(form.get(), "edtC");
        edtC->SetBounds(10, 220, 80, 22);
        logFocus(log, panA, grpA, edtA1, edtA2, panB, edtB1, edtC);
    }
    void TearDown() override {
        form.reset();
        UiFixture::TearDown();
    }
    TFocusManager& focus() { return form->FocusManager(); }
    void start(QWidget* at) {
        focus().codeMoveTo(at);
        log.clear();
    }
    TEdit* byName(const QString& name) { return form->findChild<TEdit*>(name); }

public:  // the case tables arm handlers through these
    std::unique_ptr<TForm> form;
    TPanel *panA, *panB;
    TGroupBox* grpA;
    TEdit *edtA1, *edtA2, *edtB1, *edtC;
    TButtonFlat* sbtA;
    QStringList log;
};

struct MoveCase {
    const char* from;  // "" for a form that had no focus yet
    const char* to;
    QStringList expected;
};

TEST_F(FocusTest, MovesRunExitsInnermostFirstThenEntersOutermostFirst) {
    const MoveCase cases[] = {
        {"", "edtA1", {"enter:panA", "enter:grpA", "enter:edtA1"}},
        {"edtA1", "edtA2", {"exit:edtA1", "enter:edtA2"}},
        {"edtA1", "edtB1", {"exit:edtA1", "exit:grpA", "exit:panA", "enter:panB", "enter:edtB1"}},
        {"edtB1", "edtA2", {"exit:edtB1", "exit:panB", "enter:panA", "enter:grpA", "enter:edtA2"}},
        {"edtA2", "edtC", {"exit:edtA2", "exit:grpA", "exit:panA", "enter:edtC"}},
        {"edtC", "edtB1", {"exit:edtC", "enter:panB", "enter:edtB1"}},
        {"edtB1", "edtB1", {}},
    };
    for (const MoveCase& c : cases) {
        SCOPED_TRACE(std::string(c.from) + " -> " + c.to);
        form = std::make_unique<TForm>();
        SetUp();
        if (*c.from)
            start(byName(c.from));
        // Both paths run the same events; only the handling of failures differs.
        focus().userMoveTo(byName(c.to));
        EXPECT_EQ(log, c.expected);
        EXPECT_EQ(focus().Current(), byName(c.to));
        EXPECT_TRUE(byName(c.to)->Focused());
    }
}

TEST_F(FocusTest, RaisingHandlerEndsTheMoveAndTheFocusStaysOrGoesBack) {
    struct Case {
        const char* name;
        void (*arm)(FocusTest& t);  // makes one handler raise
        QStringList expected;
        const char* focusAfter;
    };
    const Case cases[] = {
        {"exit of the control left raises",
         [](FocusTest& t) {
             t.edtA1->OnExit = [&t](QObject*) {
                 t.log << "exit:edtA1";
                 throw Exception("Código inválido.");
             };
         },
         {"exit:edtA1"},
         "edtA1"},
        {"container exit raises after putting the focus back in the box",
         [](FocusTest& t) {
             t.grpA->OnExit = [&t](QObject*) {
                 t.log << "exit:grpA";
                 t.edtA2->SetFocus();  // inside a move: just moves, no handlers
                 throw Exception("Código inválido.");
             };
         },
         {"exit:edtA1", "exit:grpA"},
         "edtA2"},
        {"enter of the new container raises",
         [](FocusTest& t) {
             t.panB->OnEnter = [&t](QObject*) {
                 t.log << "enter:panB";
                 throw Exception("Código inválido.");
             };
         },
         {"exit:edtA1", "exit:grpA", "exit:panA", "enter:panB"},
         "edtA1"},
    };
    for (const Case& c : cases) {
        for (bool fromUser : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (fromUser ? " (user)" : " (code)"));
            form = std::make_unique<TForm>();
            SetUp();
            start(edtA1);
            c.arm(*this);
            if (fromUser) {
                focus().userMoveTo(edtB1);  // presented, as for Tab or a click
                EXPECT_EQ(dialogs.errors(), QStringList{"Código inválido."});
            } else {
                EXPECT_THROW(edtB1->SetFocus(), Exception);  // reaches the code that moved
                EXPECT_TRUE(dialogs.errors().isEmpty());
            }
            dialogs.clear();
            EXPECT_EQ(log, c.expected);
            EXPECT_EQ(focus().Current(), byName(c.focusAfter));
            EXPECT_EQ(form->focusWidget(), byName(c.focusAfter));
            EXPECT_FALSE(focus().InMove());
        }
    }
}

TEST_F(FocusTest, HandlerThatMovesTheFocusEndsTheMoveThere) {
    start(edtA1);
    panA->OnExit = [this](QObject*) {
        log << "exit:panA";
        edtC->SetFocus();
    };
    focus().userMoveTo(edtB1);
    // The move ends where the handler put the focus; that SetFocus ran no handlers.
    EXPECT_EQ(log, (QStringList{"exit:edtA1", "exit:grpA", "exit:panA"}));
    EXPECT_EQ(focus().Current(), edtC);
}

TEST_F(FocusTest, DisabledAndHiddenControlsDoNotTakeTheFocus) {
    start(edtA1);
    edtA2->SetEnabled(false);
    panB->SetVisible(false);
    edtA2->SetFocus();
    edtB1->SetFocus();
    EXPECT_TRUE(log.isEmpty());
    EXPECT_EQ(focus().Current(), edtA1);
}

TEST_F(FocusTest, TabFollowsTabOrderAndSkipsWhatCannotTakeTheFocus) {
    // Inside grpA edtA2 comes first; the form's children: panB before panA; edtC stops nothing.
    edtA2->SetTabOrder(0);
    edtA1->SetTabOrder(1);
    panB->SetTabOrder(0);
    panA->SetTabOrder(1);
    edtC->SetTabStop(false);
    start(edtB1);
    QTest::keyClick(edtB1, Qt::Key_Tab);
    EXPECT_EQ(focus().Current(), edtA2);
    QTest::keyClick(edtA2, Qt::Key_Tab);
    EXPECT_EQ(focus().Current(), edtA1);
    edtB1->SetEnabled(false);
    QTest::keyClick(edtA1, Qt::Key_Tab);  // wraps around, past the disabled edtB1, to edtA2
    EXPECT_EQ(focus().Current(), edtA2);
    QTest::keyClick(edtA2, Qt::Key_Backtab);
    EXPECT_EQ(focus().Current(), edtA1);
    EXPECT_EQ(log, (QStringList{"exit:edtB1", "exit:panB", "enter:panA", "enter:grpA",
                                "enter:edtA2", "exit:edtA2", "enter:edtA1", "exit:edtA1",
                                "enter:edtA2", "exit:edtA2", "enter:edtA1"}));
}

TEST_F(FocusTest, ToolButtonClickRunsNoExit) {
    form->show();
    start(edtA1);
    int clicks = 0;
    sbtA->OnClick = [&](QObject*) { ++clicks; };
    QTest::mouseClick(sbtA, Qt::LeftButton);
    EXPECT_EQ(clicks, 1);
    EXPECT_TRUE(log.isEmpty());
    EXPECT_EQ(focus().Current(), edtA1);
    EXPECT_EQ(sbtA->focusPolicy(), Qt::NoFocus);
}

TEST_F(FocusTest, QtFocusChangesRunTheMoveAndOtherWindowsRunNothing) {
    form->show();
    form->activateWindow();
    if (!QTest::qWaitForWindowActive(form.get()))
        GTEST_SKIP() << "the platform does not activate windows";
    start(edtA1);
    // A mouse click moves Qt's focus; the events run right after the click.
    QTest::mouseClick(edtB1, Qt::LeftButton);
    QCoreApplication::processEvents();
    EXPECT_EQ(log,
              (QStringList{"exit:edtA1", "exit:grpA", "exit:panA", "enter:panB", "enter:edtB1"}));
    EXPECT_EQ(focus().Current(), edtB1);
    log.clear();

    // Another window takes the focus and gives it back: no exit, no enter.
    QDialog box;
    auto* boxEdit = new QLineEdit(&box);
    (new QVBoxLayout(&box))->addWidget(boxEdit);
    box.show();
    box.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&box));
    boxEdit->setFocus();
    QCoreApplication::processEvents();
    box.close();
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    QCoreApplication::processEvents();
    EXPECT_TRUE(log.isEmpty()) << log.join(", ").toStdString();
    EXPECT_EQ(focus().Current(), edtB1);
}

TEST_F(FocusTest, DisablingTheFocusedControlIsNoMove) {
    form->show();
    form->activateWindow();
    if (!QTest::qWaitForWindowActive(form.get()))
        GTEST_SKIP() << "the platform does not activate windows";
    start(edtA1);
    edtA1->SetEnabled(false);  // Qt would pass its focus on; no exit runs
    QCoreApplication::processEvents();
    EXPECT_TRUE(log.isEmpty()) << log.join(", ").toStdString();
    EXPECT_EQ(focus().Current(), edtA1);
    edtA1->SetEnabled(true);
    edtB1->SetFocus();  // the next move starts from the logical current control
    EXPECT_EQ(log.value(0), "exit:edtA1");
}

}  // namespace
