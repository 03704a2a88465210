#pragma once

#include <QHash>
#include <QString>
#include <chrono>
#include <mutex>
#include <unordered_map>

// Slows down password guessing, per user name and per client address. After a few failures
// each further failure makes the next attempt wait longer (1 s, 2 s, 4 s, ... up to maxDelay);
// after lockAfter failures attempts are refused for lockSeconds. An attempt made while it must
// wait is refused without looking at the password. Unknown names are counted like known ones,
// so the answers tell nothing about which users exist. An address gets addressFactor times the
// allowance of a name (several people may share one address). Counts are kept in memory, per
// server process, and forgotten lockSeconds after the last failure.
class LoginThrottle {
public:
    struct Settings {
        int freeFailures = 3;
        int lockAfter = 10;
        int lockSeconds = 15 * 60;
        int maxDelaySeconds = 30;
        int addressFactor = 4;
    };
    using Clock = std::chrono::steady_clock;

    explicit LoginThrottle(Settings settings) : settings_(settings) {}

    // True when a login of user from address may be checked now.
    bool allows(const QString& user, const QString& address);
    void failed(const QString& user, const QString& address);
    // A successful login clears the name's failures (not the address's).
    void succeeded(const QString& user);

private:
    struct Entry {
        int failures = 0;
        Clock::time_point notBefore{};
        Clock::time_point lastFailure{};
    };
    bool open(const QString& key, Clock::time_point now);
    void count(const QString& key, int scale, Clock::time_point now);
    void prune(Clock::time_point now);

    Settings settings_;
    std::mutex mutex_;
    std::unordered_map<QString, Entry> entries_;
};
