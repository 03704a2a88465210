/*
 * Stamps and cleans each text before taking the lock, then passes the line to the sink, or to
 * stderr when none is set.
 */
#include "LogLine.h"

#include <QDateTime>
#include <cstdio>
#include <mutex>

namespace LogLine {

namespace {

std::mutex& mutex() {
    static std::mutex m;
    return m;
}

std::function<void(const QString&)>& sink() {
    static std::function<void(const QString&)> s;
    return s;
}

QString clean(QString text) {
    for (QChar& c : text)
        if (c.category() == QChar::Other_Control)
            c = u'?';
    return text;
}

}  // namespace

QString stamped(const QString& text) {
    const QDateTime now = QDateTime::currentDateTime();
    // Qt's ISO format prints plain local time without its offset, hence the conversion.
    return now.toOffsetFromUtc(now.offsetFromUtc()).toString(Qt::ISODateWithMs) + u' ' +
           clean(text);
}

void write(const QString& text) {
    const QString line = stamped(text);
    // Held while the sink runs, so a sink must not call write() or setSink(): the mutex is not
    // recursive.
    std::lock_guard lock(mutex());
    if (sink()) {
        sink()(line);
        return;
    }
    const QByteArray utf8 = line.toUtf8() + '\n';
    std::fwrite(utf8.constData(), 1, size_t(utf8.size()), stderr);
    std::fflush(stderr);
}

void setSink(std::function<void(const QString& line)> s) {
    std::lock_guard lock(mutex());
    sink() = std::move(s);
}

}  // namespace LogLine
