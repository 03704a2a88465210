#pragma once

#include "DatabaseUrl.h"
#include "StoreLimits.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

class PgConnection;

// Whether a PostgreSQL store has no users, known without asking the database on every call.
// The database tells a listening connection of this process whenever a user is added (a
// trigger on USUARIO notifies the channel kChannel as the adding transaction commits, whoever
// adds it), so "no users", once read, holds until a notification arrives; a user added by
// this process forgets it at once, and the command that adds the first user returns only once
// the notice has had time to arrive everywhere (waitForDelivery). Users are never removed, so that
// is the only change that matters. Without the trigger (a database made before it) or without the
// listening connection, the watch vouches for nothing and the caller asks the database as before.
class UsersWatch {
public:
    UsersWatch(DatabaseUrl url, StoreLimits limits);
    ~UsersWatch();
    UsersWatch(const UsersWatch&) = delete;
    UsersWatch& operator=(const UsersWatch&) = delete;

    // True when the store was found without users and none has been added since.
    bool noUsers();

    // The question "are there users?" as the watch takes part in it: begin() before asking
    // the database (nothing when the watch cannot vouch), answeredNone(token) when the
    // database then answered no users.
    std::optional<uint64_t> begin();
    void answeredNone(uint64_t token);

    // Called by this process after it added a user: every watch of the process forgets.
    static void userAdded();
    // After the first user was committed: waits kDeliveryWait, time for the database's notice
    // to reach every listening server process (it is sent as the adding transaction commits and
    // arrives within a scheduling delay, far less than this).
    static void waitForDelivery();
    static constexpr auto kDeliveryWait = std::chrono::milliseconds(250);

    static constexpr const char* kChannel = "csosn_usuarios";

private:
    // The listening connection, opened (and LISTENing) when missing; false when it cannot be.
    bool listening();
    // Reads the notifications that arrived; false (and forgets) when one did or the connection
    // broke.
    bool quiet();
    void forget();

    DatabaseUrl url_;
    StoreLimits limits_;
    std::mutex mutex_;
    std::unique_ptr<PgConnection> listener_;
    std::chrono::steady_clock::time_point retryAfter_{};
    uint64_t generation_ = 1;  // changes whenever what was read may be stale
    uint64_t localSeen_ = 0;   // userAdded() calls seen
    bool none_ = false;
};
