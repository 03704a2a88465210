#pragma once

#include <QStringList>

// The local caches the host offers its screens, loaded from the shared database module.
namespace HostCaches {

// "CODFISCOPERSN": the CSOSN codes in use by some assignment, ascending.
QStringList loadCsosnCodes();

// Registers every cache with TLocalCache.
void registerAll();

}  // namespace HostCaches
