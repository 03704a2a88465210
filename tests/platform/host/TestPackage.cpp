// A small loadable package for the host's tests: it registers a screen while it is loaded,
// exports IniProc like a real screen package, counts the calls, opens a window in the host's
// MDI area and can be told to fail.
#include "Exception.h"
#include "TApplication.h"
#include "TScreenCatalog.h"

#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>

namespace {

int calls = 0;
int windowsAlive = 0;
const char* failure = nullptr;

// Package code: its destructor must run before the package is unloaded.
class TestPackageWindow : public QLabel {
public:
    TestPackageWindow() : QLabel(QStringLiteral("Pacote de teste")) {
        setObjectName(QStringLiteral("frmTestPackage"));
        setAttribute(Qt::WA_DeleteOnClose);
        ++windowsAlive;
    }
    ~TestPackageWindow() override { --windowsAlive; }
};

}  // namespace

extern "C" {

__attribute__((visibility("default"))) void IniProc() {
    ++calls;
    if (failure)
        throw Exception(QString::fromUtf8(failure));
    if (QMdiArea* area = Application().MdiArea())
        area->addSubWindow(new TestPackageWindow)->show();
}

__attribute__((visibility("default"))) int TestPackageCalls() {
    return calls;
}

__attribute__((visibility("default"))) int TestPackageWindows() {
    return windowsAlive;
}

__attribute__((visibility("default"))) void TestPackageFailWith(const char* message) {
    failure = message;
}
}

namespace {

struct Registration {
    Registration() {
        TScreenCatalog::instance().Register({QStringLiteral("teste"), QStringLiteral("&Testes"),
                                             QStringLiteral("Tela de teste"),
                                             QStringLiteral("mnuTeste"), &IniProc});
    }
    ~Registration() { TScreenCatalog::instance().Unregister(QStringLiteral("TESTE")); }
};
const Registration registration;

}  // namespace
