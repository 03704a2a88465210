#include "CallLog.h"

#include "LogLine.h"

#include <atomic>

namespace CallLog {

namespace {

std::atomic<bool> quiet{false};

}  // namespace

void write(const QString& peer, const QString& method, double milliseconds,
           const QString& outcome) {
    if (!enabled())
        return;
    LogLine::write(QStringLiteral("%1 %2 %3 ms %4")
                       .arg(peer, method, QString::number(milliseconds, 'f', 1), outcome));
}

bool enabled() {
    return !quiet.load(std::memory_order_relaxed);
}

void setQuiet(bool on) {
    quiet.store(on, std::memory_order_relaxed);
}

void note(const QString& text) {
    if (enabled())
        LogLine::write(text);
}

void setSink(std::function<void(const QString& line)> s) {
    LogLine::setSink(std::move(s));
}

}  // namespace CallLog
