#include "LoginThrottle.h"

#include <algorithm>

namespace {

QString userKey(const QString& user) {
    return QStringLiteral("u:") + user;
}

QString addressKey(const QString& address) {
    return QStringLiteral("a:") + address;
}

// Beyond this many remembered names and addresses the stale ones are dropped.
constexpr size_t kPruneAbove = 10000;

}  // namespace

bool LoginThrottle::open(const QString& key, Clock::time_point now) {
    auto it = entries_.find(key);
    if (it == entries_.end())
        return true;
    if (now - it->second.lastFailure >= std::chrono::seconds(settings_.lockSeconds)) {
        entries_.erase(it);
        return true;
    }
    return now >= it->second.notBefore;
}

bool LoginThrottle::allows(const QString& user, const QString& address) {
    const auto now = Clock::now();
    std::lock_guard lock(mutex_);
    // Both are looked at, so that a refusal by one still lets the other expire.
    const bool byUser = open(userKey(user), now);
    const bool byAddress = open(addressKey(address), now);
    return byUser && byAddress;
}

void LoginThrottle::count(const QString& key, int scale, Clock::time_point now) {
    Entry& e = entries_[key];
    ++e.failures;
    e.lastFailure = now;
    const int free = settings_.freeFailures * scale;
    if (e.failures >= settings_.lockAfter * scale) {
        e.notBefore = now + std::chrono::seconds(settings_.lockSeconds);
    } else if (e.failures >= free) {
        const int doublings = std::min(e.failures - free, 20);
        const long long delay = std::min<long long>(1LL << doublings, settings_.maxDelaySeconds);
        e.notBefore = now + std::chrono::seconds(delay);
    }
}

void LoginThrottle::failed(const QString& user, const QString& address) {
    const auto now = Clock::now();
    std::lock_guard lock(mutex_);
    if (entries_.size() > kPruneAbove)
        prune(now);
    count(userKey(user), 1, now);
    count(addressKey(address), std::max(1, settings_.addressFactor), now);
}

void LoginThrottle::succeeded(const QString& user) {
    std::lock_guard lock(mutex_);
    entries_.erase(userKey(user));
}

void LoginThrottle::prune(Clock::time_point now) {
    for (auto it = entries_.begin(); it != entries_.end();)
        if (now - it->second.lastFailure >= std::chrono::seconds(settings_.lockSeconds) ||
            now >= it->second.notBefore + std::chrono::seconds(settings_.maxDelaySeconds))
            it = entries_.erase(it);
        else
            ++it;
}
