#pragma once

#include "WallClock.h"

#include <atomic>

// A clock that moves only when the test moves it, for the sessions and the login throttle: an
// expiry is then tested at its very millisecond, and no test sleeps until it comes.
class ManualClock {
public:
    explicit ManualClock(qint64 start = kStart) : now_(start) {}

    qint64 now() const { return now_; }
    void set(qint64 ms) { now_ = ms; }
    void advance(qint64 ms) { now_ += ms; }
    // To hand to what reads the time; it must not outlive this clock.
    WallClock clock() {
        return [this] { return now_.load(); };
    }

    // A fixed instant (2027-01-15 08:00 UTC), so that failures read the same on every run.
    static constexpr qint64 kStart = 1'800'000'000'000;

private:
    std::atomic<qint64> now_;
};
