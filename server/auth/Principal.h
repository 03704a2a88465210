#pragma once

#include "Role.h"

#include <QString>

// Who makes a call: a logged-in user, the service token, or (with neither users nor a token
// defined, on loopback only) the local caller.
struct Principal {
    enum class Kind { User, ServiceToken, Local };

    Kind kind = Kind::Local;
    QString user;  // the user's name (Kind::User)
    Role role = Role::Manutencao;

    // The name written to the history: the user, or a name no user can have.
    QString auditName() const {
        switch (kind) {
            case Kind::User:
                return user;
            case Kind::ServiceToken:
                return QStringLiteral("(token de serviço)");
            case Kind::Local:
                break;
        }
        return QStringLiteral("(local)");
    }
};
