#include "UsersWatch.h"

#include "CallDeadline.h"
#include "PgConnection.h"
#include "SqlRow.h"
#include "StoreError.h"

#include <atomic>
#include <thread>

namespace {

// userAdded() calls in this process.
std::atomic<uint64_t> localAdditions{0};

// A failed attempt to listen is tried again after this pause, not on every call.
constexpr auto kRetryPause = std::chrono::seconds(5);

}  // namespace

UsersWatch::UsersWatch(DatabaseUrl url, StoreLimits limits)
    : url_(std::move(url)), limits_(limits) {}

UsersWatch::~UsersWatch() = default;

void UsersWatch::userAdded() {
    ++localAdditions;
}

void UsersWatch::waitForDelivery() {
    std::this_thread::sleep_for(kDeliveryWait);
}

void UsersWatch::forget() {
    none_ = false;
    ++generation_;
}

bool UsersWatch::quiet() {
    if (const uint64_t local = localAdditions.load(); local != localSeen_) {
        localSeen_ = local;
        forget();
        return false;
    }
    if (!listener_)
        return false;
    try {
        if (!listener_->takeNotifications())
            return true;
    } catch (const StoreError&) {
        listener_.reset();  // reopened by the next begin()
    }
    forget();
    return false;
}

bool UsersWatch::listening() {
    if (listener_)
        return true;
    const auto now = std::chrono::steady_clock::now();
    if (now < retryAfter_)
        return false;
    try {
        // Its own deadline: a call's short one must not leave the watch half made.
        CallDeadline::Scope bounded(now + std::chrono::seconds(10));
        auto connection = std::make_unique<PgConnection>(url_, limits_);
        bool notifies = false;
        connection->select(
            QStringLiteral("SELECT COUNT(*) FROM pg_trigger WHERE tgrelid = to_regclass('usuario') "
                           "AND tgname = 'tr_usuario_aviso' AND tgenabled <> 'D'"),
            {}, [&](const SqlRow& row) { notifies = row.number(0) > 0; });
        if (!notifies) {
            retryAfter_ = now + kRetryPause;
            return false;
        }
        connection->execDirect(QStringLiteral("LISTEN ") + QString::fromLatin1(kChannel));
        listener_ = std::move(connection);
        forget();  // what was read before the LISTEN proves nothing
        return true;
    } catch (const StoreError&) {
        retryAfter_ = now + kRetryPause;
        return false;
    }
}

bool UsersWatch::noUsers() {
    std::lock_guard lock(mutex_);
    return none_ && quiet();
}

std::optional<uint64_t> UsersWatch::begin() {
    std::lock_guard lock(mutex_);
    if (!listening())
        return std::nullopt;
    quiet();  // what arrived so far precedes the question
    if (!listener_)
        return std::nullopt;
    return generation_;
}

void UsersWatch::answeredNone(uint64_t token) {
    std::lock_guard lock(mutex_);
    // A notification that arrived meanwhile may be of a user the answer did not see: it
    // changed the generation.
    quiet();
    if (token == generation_ && listener_)
        none_ = true;
}
