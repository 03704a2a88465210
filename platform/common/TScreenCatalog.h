#pragma once

#include <QString>
#include <vector>

// The screens the loaded packages offer, for the host's menus. A package registers its
// entries, with the routine that opens each, when it is loaded and removes them before it is
// unloaded.
struct TScreenEntry {
    QString name;              // command-line name, upper case ("ESTOQUE")
    QString menu;              // the main window's menu that lists it ("&Fiscal")
    QString caption;           // the menu entry's text
    QString objectName;        // the menu entry's objectName
    void (*open)() = nullptr;  // the package's routine that opens the screen (its IniProc)
};

class TScreenCatalog {
public:
    static TScreenCatalog& instance();

    // An entry of an existing name replaces it. The texts are copied, so they stay valid
    // after the registering package is gone.
    void Register(const TScreenEntry& entry);
    void Unregister(const QString& name);

    const std::vector<TScreenEntry>& Entries() const { return entries_; }
    const TScreenEntry* Find(const QString& name) const;  // name in any letter case

private:
    TScreenCatalog() = default;
    std::vector<TScreenEntry> entries_;
};
