#include "Authenticator.h"

#include "BearerToken.h"
#include "PasswordHash.h"
#include "Store.h"

#include <algorithm>

Authenticator::Authenticator(Store& store, Settings settings)
    : settings_(std::move(settings)),
      serviceToken_(settings_.serviceToken),
      users_(store),
      sessions_(store, settings_.sessions, settings_.clock),
      throttle_(store, settings_.throttle, settings_.clock) {
    if (!store.isSqlite())
        watch_ = std::make_unique<UsersWatch>(store.url(), store.limits());
}

std::optional<QByteArray> Authenticator::bearer(std::string_view authorization) {
    const std::optional<std::string_view> value = bearerToken(authorization);
    if (!value)
        return std::nullopt;
    return QByteArray(value->data(), qsizetype(value->size()));
}

bool Authenticator::anyUser() {
    if (usersSeen_)
        return true;
    if (watch_ && watch_->noUsers())
        return false;
    const std::optional<uint64_t> token = watch_ ? watch_->begin() : std::nullopt;
    const bool any = users_.any();
    if (any)
        usersSeen_ = true;
    else if (token)
        watch_->answeredNone(*token);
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

namespace {

// "1 segundo", "40 segundos", "2 minutos", "3 horas": a wait rounded up to its unit.
QString duration(qint64 ms) {
    const auto count = [](qint64 value, qint64 unit) { return (value + unit - 1) / unit; };
    const qint64 seconds = std::max<qint64>(1, count(ms, 1000));
    if (seconds < 60)
        return seconds == 1 ? QStringLiteral("1 segundo")
                            : QStringLiteral("%1 segundos").arg(seconds);
    const qint64 minutes = count(seconds, 60);
    if (minutes < 120)
        return minutes == 1 ? QStringLiteral("1 minuto")
                            : QStringLiteral("%1 minutos").arg(minutes);
    return QStringLiteral("%1 horas").arg(count(minutes, 60));
}

// Wipes a password however the login ends (the store may fail under it).
struct Wiped {
    QByteArray& secret;
    ~Wiped() { PasswordHash::wipe(secret); }
};

}  // namespace

QString Authenticator::throttled(const LoginThrottle::Attempt& attempt) {
    if (attempt.locked)
        return QStringLiteral(
                   "Acesso bloqueado por excesso de tentativas sem sucesso. Tente novamente em "
                   "%1.")
            .arg(duration(attempt.waitMs));
    return QStringLiteral("Muitas tentativas de acesso sem sucesso. Aguarde %1 e tente novamente.")
        .arg(duration(attempt.waitMs));
}

Authenticator::LoginResult Authenticator::login(const QString& user, QByteArray password,
                                                const QString& address) {
    const Wiped wiped{password};
    LoginResult result;
    result.message = kRefused;
    // Counted as a failure before the password is checked, so that concurrent attempts on any
    // process get no more checks than the allowance.
    const LoginThrottle::Attempt attempt = throttle_.begin(user, address);
    if (!attempt.allowed) {
        result.message = throttled(attempt);
        result.logLine =
            QStringLiteral("recusado: tentativas em excesso (%1 por %2)")
                .arg(attempt.locked ? QStringLiteral("bloqueado") : QStringLiteral("espera"),
                     duration(attempt.waitMs));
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
    if (!ok) {
        result.logLine = found ? QStringLiteral("recusado: senha incorreta de %1").arg(user)
                               : QStringLiteral("recusado: usuário desconhecido ou desativado");
        return result;
    }
    throttle_.succeeded(user, address);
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
