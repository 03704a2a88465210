#pragma once

#include <QString>
#include <vector>

// The screens the host knows: where each sits in the menu and which package holds it.
struct HostScreen {
    QString name;        // command-line name, e.g. "CSOSN"
    QString menu;        // the main window's menu that lists it
    QString caption;     // the menu entry
    QString package;     // the package's base name ("csosn" for libcsosn)
    QString objectName;  // the menu entry's objectName
};

namespace HostScreens {
const std::vector<HostScreen>& all();
const HostScreen* find(const QString& name);  // by name, upper case
}  // namespace HostScreens
