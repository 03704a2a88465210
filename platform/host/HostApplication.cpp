#include "HostApplication.h"

#include "LogLine.h"
#include "TApplication.h"

#include <QIcon>
#include <QLibraryInfo>

HostApplication::HostApplication(int& argc, char** argv) : QApplication(argc, argv) {
    setApplicationName(QStringLiteral("csosn-host"));
    setOrganizationName(QStringLiteral("csosn"));
    setDesktopFileName(QStringLiteral("csosn-host"));
    // Every window without an icon of its own, the screens' included, shows the program's.
    setWindowIcon(QIcon(QStringLiteral(":/csosn.svg")));
    // The clerk reads Portuguese in the dialogs and menus that Qt draws itself too: the save
    // dialog of an export, the context menu of every text box.
    const QString translations = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    if (qtTexts_.load(QStringLiteral("qtbase_pt_BR"), translations))
        installTranslator(&qtTexts_);
    else
        LogLine::write(QStringLiteral("traduções do Qt (qtbase_pt_BR) ausentes em %1: as caixas "
                                      "de diálogo do Qt aparecem em inglês")
                           .arg(translations));
}

bool HostApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        TApplication::HandleException(std::current_exception());
        return true;
    }
}
