#include "Exception.h"
#include "HostApplication.h"
#include "ScriptedDialogService.h"

#include <gtest/gtest.h>
#include <QEvent>

namespace {

// An object whose event handler fails the way a careless handler would.
class FailingReceiver : public QObject {
public:
    bool event(QEvent* e) override {
        if (e->type() == QEvent::User)
            throw Exception(QStringLiteral("Falha no tratamento do evento."));
        if (e->type() == QEvent::User + 1)
            throw 42;  // not even an exception class
        return QObject::event(e);
    }
};

}  // namespace

// This executable makes its own application object: the host's, the one under test.
TEST(HostApplication, AnExceptionLeavingAnEventHandlerIsShownNotFatal) {
    int argc = 1;
    char name[] = "test_host_application";
    char* argv[] = {name, nullptr};
    HostApplication app(argc, argv);
    ScriptedDialogService dialogs;

    FailingReceiver receiver;
    QEvent failing(QEvent::User);
    EXPECT_TRUE(QCoreApplication::sendEvent(&receiver, &failing));
    QCoreApplication::postEvent(&receiver, new QEvent(QEvent::Type(QEvent::User + 1)));
    QCoreApplication::processEvents();

    EXPECT_EQ(dialogs.errors(), (QStringList{QStringLiteral("Falha no tratamento do evento."),
                                             QStringLiteral("Erro desconhecido.")}));
}
