#include "Authenticator.h"

#include "BearerToken.h"
#include "PasswordHash.h"

Authenticator::Authenticator(Store& store, Settings settings)
    : settings_(std::move(settings)),
      serviceToken_(settings_.serviceToken),
      users_(store),
      sessions_(store, settings_.sessions),
      throttle_(settings_.throttle) {}

std::optional<QByteArray> Authenticator::bearer(std::string_view authorization) {
    const std::optional<std::string_view> value = bearerToken(authorization);
    if (!value)
        return std::nullopt;
    return QByteArray(value->data(), qsizetype(value->size()));
}

bool Authenticator::anyUser() {
    if (usersSeen_)
        return true;
    const bool any = users_.any();
    if (any)
        usersSeen_ = true;
    return any;
}

Authenticator::Identity Authenticator::identify(std::string_view authorization) {
    Identity identity;
    // The service token needs no database.
    if (serviceToken_.required() && serviceToken_.accepts(authorization)) {
        Principal service;
        service.kind = Principal::Kind::ServiceToken;
        service.role = settings_.tokenRole;
        identity.principal = service;
        return identity;
    }
    const bool users = anyUser();
    identity.loginOffered = users;
    const std::optional<QByteArray> token = bearer(authorization);
    if (users) {
        if (token)
            identity.principal = sessions_.find(*token);
    } else if (!serviceToken_.required()) {
        identity.principal = Principal{};  // an open server ignores a stale token
    }
    return identity;
}

Authenticator::LoginResult Authenticator::login(const QString& user, QByteArray password,
                                                const QString& address) {
    LoginResult result;
    result.message = kRefused;
    if (!throttle_.allows(user, address)) {
        PasswordHash::wipe(password);
        result.message = kThrottled;
        result.logLine = QStringLiteral("recusado: tentativas em excesso");
        return result;
    }
    const std::optional<Users::Credentials> found =
        Users::validName(user) ? users_.credentials(user) : std::nullopt;
    // An unknown user costs the same time as a wrong password.
    bool ok = false;
    if (found)
        ok = PasswordHash::verify(found->hash, password);
    else
        PasswordHash::verifyNothing(password);
    PasswordHash::wipe(password);
    if (!ok) {
        throttle_.failed(user, address);
        result.logLine = found ? QStringLiteral("recusado: senha incorreta de %1").arg(user)
                               : QStringLiteral("recusado: usuário desconhecido ou desativado");
        return result;
    }
    throttle_.succeeded(user);
    const Sessions::Opened session = sessions_.open(user);
    result.ok = true;
    result.message.clear();
    result.token = session.token;
    result.expires = session.expires;
    result.role = found->role;
    result.logLine =
        QStringLiteral("sessão aberta para %1 (%2)").arg(user, Roles::name(found->role));
    return result;
}

void Authenticator::logout(std::string_view authorization) {
    const std::optional<QByteArray> token = bearer(authorization);
    if (token && !(serviceToken_.required() && serviceToken_.accepts(authorization)))
        sessions_.end(*token);
}
