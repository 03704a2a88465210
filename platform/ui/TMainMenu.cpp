#include "TMainMenu.h"

#include "TMenuItem.h"

TMainMenu::TMainMenu(QWidget* parent, const QString& name) : QMenuBar(parent) {
    setObjectName(name);
    setNativeMenuBar(false);  // inside the form, also on platforms with a global menu bar
}

TMenuItem* TMainMenu::Add(TMenuItem* item) {
    addAction(item);
    return item;
}
