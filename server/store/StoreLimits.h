#pragma once

#include <chrono>

// How long the database may take, set on every PostgreSQL connection the store opens. The
// call's own deadline (CallDeadline) bounds each call as a whole; these bound any one
// statement and any one wait for a lock, also where no call deadline runs.
struct StoreLimits {
    std::chrono::milliseconds statementTimeout{30'000};  // statement_timeout
    std::chrono::milliseconds lockTimeout{10'000};       // lock_timeout
};
