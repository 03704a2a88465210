#pragma once

#include "Principal.h"
#include "WallClock.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <optional>
#include <string>

class Store;

// Login sessions (table SESSAOUSUARIO). A session's token is 256 random bits, given to the
// client once; the store keeps only its SHA-256, so a copy of the database opens no session.
// A session ends after idleSeconds without a call, after maxSeconds in all, when it is logged
// out, when its user is disabled or changes password or role, and when its user opens more than
// maxPerUser sessions (the oldest ends). Every call that finds the session records its time, so
// that the idle time counts from the very last call. Sessions live in the database, so every
// server process on it honours them.
class Sessions {
public:
    struct Settings {
        int idleSeconds = 30 * 60;
        int maxSeconds = 12 * 60 * 60;
        // Sessions one user may hold; a login past it ends that user's oldest. Ending the oldest
        // rather than refusing the login: a clerk whose host crashed or lost its token would be
        // locked out until the lost sessions expire, and whoever holds the password can log in
        // anyway.
        int maxPerUser = 10;
    };

    Sessions(Store& store, Settings settings, WallClock clock = systemTime)
        : store_(store), settings_(settings), clock_(std::move(clock)) {}

    struct Opened {
        QByteArray token;
        QDateTime expires;  // UTC: the idle expiry, as the session stands now
    };
    Opened open(const QString& user);

    // The user of a live session, its last use brought forward; nothing for an unknown, ended
    // or expired token (an expired one is removed).
    std::optional<Principal> find(const QByteArray& token);
    void end(const QByteArray& token);

private:
    void remove(const std::string& digest);

    Store& store_;
    Settings settings_;
    WallClock clock_;
};
