#pragma once

#include "AccessToken.h"
#include "LoginThrottle.h"
#include "Principal.h"
#include "Sessions.h"
#include "Users.h"
#include "UsersWatch.h"
#include "WallClock.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <atomic>
#include <memory>
#include <optional>
#include <string_view>

class Store;

// Decides who makes a call from its "Authorization: Bearer ..." header: the service token
// (role tokenRole), a live session of a user, or, when the store has no users and the server
// no token, the local caller (loopback only: the server refuses to listen elsewhere then).
// Logins go through here too, slowed down by a LoginThrottle.
class Authenticator {
public:
    struct Settings {
        QByteArray serviceToken;  // empty: none
        Role tokenRole = Role::Manutencao;
        Sessions::Settings sessions;
        LoginThrottle::Settings throttle;
        WallClock clock = systemTime;  // what the sessions and the login throttle go by
    };

    Authenticator(Store& store, Settings settings);

    struct Identity {
        std::optional<Principal> principal;  // nothing: the call is refused
        bool loginOffered = false;           // users exist: the caller may log in
    };
    Identity identify(std::string_view authorization);

    struct LoginResult {
        bool ok = false;
        QString message;  // the refusal, the same whether or not the user exists
        QByteArray token;
        QDateTime expires;
        Role role = Role::Consulta;
        QString logLine;  // for the call log: never the password, a name only if it is a user's
    };
    // password is wiped before this returns.
    LoginResult login(const QString& user, QByteArray password, const QString& address);
    // Ends the session whose token the header carries (nothing for the service token).
    void logout(std::string_view authorization);

    static inline const QString kRefused = QStringLiteral("Usuário ou senha inválidos.");
    // The refusal of an attempt the throttle did not let through, with how long to wait.
    static QString throttled(const LoginThrottle::Attempt& attempt);

private:
    static std::optional<QByteArray> bearer(std::string_view authorization);
    // Users are disabled, never removed: once some exist, no call needs to ask again. Until
    // then, on PostgreSQL, the watch answers without a round trip.
    bool anyUser();

    Settings settings_;
    AccessToken serviceToken_;
    Users users_;
    Sessions sessions_;
    LoginThrottle throttle_;
    std::unique_ptr<UsersWatch> watch_;  // PostgreSQL only
    std::atomic<bool> usersSeen_{false};
};
