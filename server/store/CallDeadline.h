#pragma once

#include <chrono>
#include <optional>

// The moment by which the call that this thread serves must be answered. The store bounds its
// database work by it: a statement still running then is cancelled at the database, a lock or
// a busy database is waited for no longer, and a transaction whose deadline passed is rolled
// back instead of committed, so that a call the client gave up on is never applied afterwards.
// A thread without a deadline (administrative commands) waits as long as the database takes.
class CallDeadline {
public:
    using Clock = std::chrono::steady_clock;

    // This thread's deadline while the scope lives; the one before it comes back after.
    class Scope {
    public:
        explicit Scope(Clock::time_point deadline);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        std::optional<Clock::time_point> previous_;
    };

    static std::optional<Clock::time_point> current();
    // The time left, never below zero; none without a deadline.
    static std::optional<std::chrono::milliseconds> remaining();
    static bool passed();
};
