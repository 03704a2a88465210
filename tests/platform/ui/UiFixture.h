#pragma once

#include "ScriptedDialogService.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QStringList>
#include <QWidget>
#include <ostream>

// Readable failure output for Qt strings.
inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}
inline void PrintTo(const QStringList& l, std::ostream* os) {
    *os << '{' << l.join(QStringLiteral(", ")).toStdString() << '}';
}

// A fixture for widget tests: a scripted dialog service that fails the test on any choice
// dialog without a queued answer, and that must have no unexamined dialog left at the end.
class UiFixture : public ::testing::Test {
protected:
    void SetUp() override {
        dialogs.OnUnexpected = [](const QString& failure) {
            ADD_FAILURE() << failure.toStdString();
        };
    }
    void TearDown() override {
        EXPECT_EQ(dialogs.pendingAnswers(), 0) << "answers queued but never asked for";
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible())
                w->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    ScriptedDialogService dialogs;
};

// Appends "enter:NAME" / "exit:NAME" for every control given.
template <class... Controls>
void logFocus(QStringList& log, Controls*... controls) {
    (
        [&](auto* c) {
            const QString name = c->objectName();
            c->OnEnter = [&log, name](QObject*) { log << QStringLiteral("enter:") + name; };
            c->OnExit = [&log, name](QObject*) { log << QStringLiteral("exit:") + name; };
        }(controls),
        ...);
}
