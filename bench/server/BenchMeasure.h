#pragma once

#include <QString>

#include <sys/types.h>
#include <functional>
#include <vector>

// What the server benchmarks measure with: a stop with a message, a timed piece of work, the
// median of rounds, and a process's memory figures.

// Prints what went wrong and ends the benchmark.
[[noreturn]] void die(const QString& what);
// How long work took, in milliseconds.
double timeMs(const std::function<void()>& work);
double median(std::vector<double> v);
// A line of /proc/PID/status in KiB (VmRSS, VmHWM); pid 0: this process. -1 when absent.
long statusKb(pid_t pid, const char* key);
// Resets a process's peak resident size to its present size; pid 0: this process.
void resetPeak(pid_t pid);
