#include "HostApplication.h"

#include "TApplication.h"

HostApplication::HostApplication(int& argc, char** argv) : QApplication(argc, argv) {
    setApplicationName(QStringLiteral("csosn-host"));
    setOrganizationName(QStringLiteral("csosn"));
}

bool HostApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        TApplication::HandleException(std::current_exception());
        return true;
    }
}
