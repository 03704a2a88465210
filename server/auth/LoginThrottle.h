#pragma once

#include "WallClock.h"

#include <QDateTime>
#include <QString>
#include <functional>
#include <vector>

class Store;

// Slows down password guessing. Failures are kept in the store (table FALHAACESSO), so every
// server process on it counts the same ones, and an attempt is counted before its password is
// checked, in one transaction: concurrent attempts, on any process, never get more checks
// than the allowance. Three counts are kept:
//  - per name and address: after freeFailures each further failure makes the next attempt of
//    that pair wait longer (1 s, 2 s, 4 s, ... up to maxDelaySeconds); after lockAfter
//    failures the pair is locked for lockSeconds. Only that address is locked out of the name.
//  - per address, over every name, with addressFactor times the allowance: an address that
//    keeps failing is delayed and then locked, whatever names it tries.
//  - per name, over every address: the same growing delay, never a lock, applied only to
//    addresses that have failures of their own. The right password from an address without
//    failures is always checked, so nobody can keep a user out from somewhere else.
// An attempt refused is not counted and its password is not looked at. Unknown names are
// counted like known ones, so the answers tell nothing about which users exist. An IPv6
// address counts by its /64 network. Failures are forgotten lockSeconds after the last one.
class LoginThrottle {
public:
    struct Settings {
        int freeFailures = 3;
        int lockAfter = 10;
        int lockSeconds = 15 * 60;
        int maxDelaySeconds = 30;
        int addressFactor = 4;
    };
    // The count is shared by processes, so it goes by wall time.
    LoginThrottle(Store& store, Settings settings, WallClock clock = systemTime);

    struct Attempt {
        bool allowed = false;
        bool locked = false;  // refused by a lock (else by a delay)
        qint64 waitMs = 0;    // refused: how long until the attempt would be checked
    };
    // Counts an attempt of user from address as failed, unless it must wait; allowed tells
    // whether its password may be checked now.
    Attempt begin(const QString& user, const QString& address);
    // The password of an allowed attempt was right: the attempt is no failure, and the pair's
    // failures are cleared (the name's and address's earlier ones stay until they expire).
    void succeeded(const QString& user, const QString& address);

    struct Refusal {
        QString address;  // empty: the name's delay, from every address with failures
        QDateTime until;  // UTC
        bool locked = false;
    };
    // What refuses the name's attempts now, for the administrator.
    std::vector<Refusal> refusalsOf(const QString& user);
    // Lifts the name's locks and delays (from every address); false when there were none.
    bool unlock(const QString& user);

    // The address as it is counted: IPv4 as it is (also when mapped into IPv6), IPv6 as its
    // /64 network.
    static QString addressGroup(const QString& address);

private:
    struct Count;
    qint64 releaseOf(int failures, int scale, bool canLock, qint64 at) const;

    Store& store_;
    Settings settings_;
    WallClock clock_;
};
