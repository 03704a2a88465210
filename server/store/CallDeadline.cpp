/*
 * Keeps one optional deadline per thread, which nested Scope objects replace and put back, so they
 * must end in reverse order on the thread that made them.
 */
#include "CallDeadline.h"

namespace {

thread_local std::optional<CallDeadline::Clock::time_point> threadDeadline;

}  // namespace

CallDeadline::Scope::Scope(Clock::time_point deadline) : previous_(threadDeadline) {
    threadDeadline = deadline;
}

CallDeadline::Scope::~Scope() {
    threadDeadline = previous_;
}

std::optional<CallDeadline::Clock::time_point> CallDeadline::current() {
    return threadDeadline;
}

std::optional<std::chrono::milliseconds> CallDeadline::remaining() {
    if (!threadDeadline)
        return std::nullopt;
    // Rounded up, so that 0.3 ms left gives 1 ms and zero means the deadline has been reached, in
    // agreement with passed().
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*threadDeadline - Clock::now());
    return std::max(left, std::chrono::milliseconds(0));
}

bool CallDeadline::passed() {
    return threadDeadline && Clock::now() >= *threadDeadline;
}
