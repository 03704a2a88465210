#pragma once

// Titles of the application's columns for lists over server packets (TDataDictionary).
namespace HostDataDictionary {
void registerAll();
}
