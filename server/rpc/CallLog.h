#pragma once

#include <QString>
#include <functional>

// One line per call in the program's log (LogLine: stderr, local time with its UTC offset):
// peer, method, duration, outcome. The line is built from what the caller passes; callers never
// pass tokens, passwords or parameter values.
namespace CallLog {

void write(const QString& peer, const QString& method, double milliseconds, const QString& outcome);
void note(const QString& text);  // a line without a call (start, stop)

// False once the log is silenced: callers then skip building the line at all.
bool enabled();
// Silences the log (--quiet) or turns it back on.
void setQuiet(bool quiet);

// Replaces where lines go (tests and benchmarks capture or silence them); nullptr restores stderr.
void setSink(std::function<void(const QString& line)> sink);

}  // namespace CallLog
