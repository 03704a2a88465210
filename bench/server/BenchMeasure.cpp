/*
 * Small helpers for timing, medians and process memory, the latter read and reset through Linux's
 * /proc.
 */
#include "BenchMeasure.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

void die(const QString& what) {
    std::fprintf(stderr, "%s\n", what.toUtf8().constData());
    std::exit(1);
}

double timeMs(const std::function<void()>& work) {
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    work();
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Works on its own copy, so the caller's order is kept; v must not be empty. An even count
// averages the middle two: 4, 1, 3, 2 gives 2.5.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Pass the key with its colon, as in "VmRSS:", because the number is parsed right after it.
long statusKb(pid_t pid, const char* key) {
    std::ifstream status(pid ? "/proc/" + std::to_string(pid) + "/status" : "/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(key, 0) == 0)
            return std::atol(line.c_str() + std::strlen(key));
    return -1;
}

void resetPeak(pid_t pid) {
    std::ofstream(pid ? "/proc/" + std::to_string(pid) + "/clear_refs" : "/proc/self/clear_refs")
        << "5";
}
