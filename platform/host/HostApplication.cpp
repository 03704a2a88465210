#include "HostApplication.h"

#include "TApplication.h"

#include <QIcon>

HostApplication::HostApplication(int& argc, char** argv) : QApplication(argc, argv) {
    setApplicationName(QStringLiteral("csosn-host"));
    setOrganizationName(QStringLiteral("csosn"));
    setDesktopFileName(QStringLiteral("csosn-host"));
    // Every window without an icon of its own, the screens' included, shows the program's.
    setWindowIcon(QIcon(QStringLiteral(":/csosn.svg")));
}

bool HostApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        TApplication::HandleException(std::current_exception());
        return true;
    }
}
