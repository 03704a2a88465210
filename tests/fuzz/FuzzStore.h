#pragma once

#include "Store.h"

// A SQLite store with the schema and the demonstration data in a temporary folder that lives as
// long as the fuzzing process, shared by every input of one run: the calls it takes find rows to
// read, change and refuse, as a real server's would.
Store& fuzzStore();
