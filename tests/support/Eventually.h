#pragma once

#include <chrono>
#include <functional>
#include <thread>

// Waits for something that happens on its own time (another process, another thread): polls the
// condition until it holds or the cap has passed, and says whether it held. The cap is generous,
// since only a broken test waits it out; a test never sleeps for a guess of how long it takes.
inline bool eventually(const std::function<bool()>& condition,
                       std::chrono::milliseconds cap = std::chrono::seconds(30)) {
    const auto end = std::chrono::steady_clock::now() + cap;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= end)
            return condition();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}
