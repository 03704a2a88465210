#pragma once

#include <QDateTime>
#include <functional>

// The time that sessions and the login throttle go by, in milliseconds since 1970 (UTC). The
// server runs on the system's clock; a test gives a clock it moves itself, so that an expiry is
// checked at its very millisecond and no test waits for one.
using WallClock = std::function<qint64()>;

inline qint64 systemTime() {
    return QDateTime::currentMSecsSinceEpoch();
}
