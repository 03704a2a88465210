/*
 * Formats one line per call or note and hands it to an installed sink, or to stderr when there is
 * none. Lines go through put(), which drops them while quiet is set, stamps them with UTC time and
 * serialises the output with one mutex that also guards the sink.
 */
#include "CallLog.h"

#include <QDateTime>
#include <atomic>
#include <cstdio>
#include <mutex>

namespace CallLog {

namespace {

std::mutex& mutex() {
    static std::mutex m;
    return m;
}

std::atomic<bool> quiet{false};

std::function<void(const QString&)>& sink() {
    static std::function<void(const QString&)> s;
    return s;
}

// Replaces control characters, so that a value holding a line break cannot split an entry: "a",
// line feed, "b" is logged as "a?b".
QString clean(QString text) {
    for (QChar& c : text)
        if (c.category() == QChar::Other_Control)
            c = u'?';
    return text;
}

void put(const QString& line) {
    if (quiet.load(std::memory_order_relaxed))
        return;
    const QString stamped =
        QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs) + u' ' + clean(line);
    std::lock_guard lock(mutex());
    if (sink()) {
        // The sink runs with the mutex held, so it must neither log nor install another sink
        // itself.
        sink()(stamped);
        return;
    }
    const QByteArray utf8 = stamped.toUtf8() + '\n';
    std::fwrite(utf8.constData(), 1, size_t(utf8.size()), stderr);
    std::fflush(stderr);
}

}  // namespace

void write(const QString& peer, const QString& method, double milliseconds,
           const QString& outcome) {
    if (!enabled())
        return;
    put(QStringLiteral("%1 %2 %3 ms %4")
            .arg(peer, method, QString::number(milliseconds, 'f', 1), outcome));
}

bool enabled() {
    return !quiet.load(std::memory_order_relaxed);
}

void setQuiet(bool on) {
    quiet.store(on, std::memory_order_relaxed);
}

void note(const QString& text) {
    put(text);
}

void setSink(std::function<void(const QString& line)> s) {
    std::lock_guard lock(mutex());
    sink() = std::move(s);
}

}  // namespace CallLog
