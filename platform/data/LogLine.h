#pragma once

#include <QString>
#include <functional>

// The programs' log: one line per event on stderr, stamped with the local time and its offset
// from UTC. Control characters are replaced, so that text taken from outside (a request, a
// server's answer) cannot forge extra lines. Callers never pass tokens or passwords.
namespace LogLine {

void write(const QString& text);

// Stamps a text the way write() does (the sink receives stamped lines).
QString stamped(const QString& text);

// Replaces where lines go (tests capture or silence them); nullptr restores stderr.
void setSink(std::function<void(const QString& line)> sink);

}  // namespace LogLine
