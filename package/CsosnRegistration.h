#pragma once

#include <QStringList>

// What the CSOSN package adds to the host while it is loaded: its menu entry, its local cache
// and the column titles of its records.
namespace CsosnRegistration {

// The cache "CODFISCOPERSN": the CSOSN codes in use by some assignment, ascending, read
// through the shared database module.
QStringList loadCsosnCodes();

void registerAll();
void unregisterAll();

}  // namespace CsosnRegistration
