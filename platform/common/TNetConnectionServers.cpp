// The choice of server: the one asked for, then the others that share its database, in order;
// the first that answers /health is the one to work with, and after a call that failed on the
// way the next one that answers is.
#include "TNetConnection.h"

#include "LogLine.h"
#include "ServerAddress.h"

#include <QJsonDocument>
#include <QJsonObject>

QStringList TNetConnection::candidates() const {
    const QString current = address();
    const qsizetype at = Servers.indexOf(current);
    // An address outside the list is used alone: the list is of servers that share its data.
    if (at < 0)
        return {current};
    return Servers.mid(at) + Servers.mid(0, at);
}

void TNetConnection::useAddress(const QString& address) {
    ParseServerAddress(address, &host_, &port_);
}

QString TNetConnection::healthFailure() {
    openClient();
    // A server that takes the connection but does not answer this small request is not one to
    // work with: the check waits no longer than a connection may take.
    const int checkMs = std::min(ConnectTimeoutMs, ReadTimeoutMs);
    // Up but not ready (stopping, its database read-only or held by a lock, its queue full):
    // the next server is asked instead. A server without the route (404) is judged by /health.
    const Answer ready = exchange("GET", "/health/ready", {}, false, checkMs, {});
    if (ready.received && ready.status == 503)
        return QStringLiteral(
                   "O servidor de aplicação %1 está no ar, mas não está pronto para "
                   "atender.")
            .arg(address());
    Answer answer = exchange("GET", "/health", {}, false, checkMs, bearer());
    if (answer.received && answer.status == 401 && asksLogin(answer) &&
        LogIn(QStringLiteral("O servidor de aplicação %1 pede usuário e senha.").arg(address())))
        answer = exchange("GET", "/health", {}, false, checkMs, bearer());
    if (!answer.received)
        return QStringLiteral("Não foi possível conectar ao servidor de aplicação %1: %2.")
            .arg(address(), answer.failure);
    if (answer.status == 401)
        return asksLogin(answer) ? QStringLiteral(
                                       "O servidor de aplicação %1 exige usuário e senha: sem "
                                       "entrar, a conexão não foi feita.")
                                       .arg(address())
                                 : QStringLiteral(
                                       "O servidor de aplicação %1 recusou o acesso: "
                                       "token de acesso ausente ou inválido.")
                                       .arg(address());
    if (answer.status == 503)
        return QStringLiteral("O servidor de aplicação %1 está sem acesso ao banco de dados.")
            .arg(address());
    if (answer.status != 200)
        return QStringLiteral(
                   "Não foi possível conectar ao servidor de aplicação %1: resposta HTTP %2.")
            .arg(address())
            .arg(answer.status);
    serverVersion_ =
        QJsonDocument::fromJson(QByteArray::fromStdString(answer.body))["version"].toString();
    serverBodyLimit_ = bodyLimitOf(answer.body);
    return {};
}

QString TNetConnection::firstServing(
    const QStringList& order,
    const std::function<void(const QString& candidate, const QString& why)>& refused) {
    for (const QString& candidate : order) {
        useAddress(candidate);
        const QString why = healthFailure();
        if (why.isEmpty())
            return candidate;
        refused(candidate, why);
    }
    return {};
}

void TNetConnection::Connect() {
    if (connected_)
        return;
    if (OnBeforeConnect)
        OnBeforeConnect(*this);
    QString failure;
    if (host_.isEmpty() || port_ <= 0 || port_ > 65535) {
        failure = QStringLiteral(
                      "Não foi possível conectar ao servidor de aplicação: endereço %1 inválido.")
                      .arg(address());
    } else if (serverName_.isEmpty()) {
        failure = QStringLiteral(
                      "Não foi possível conectar ao servidor de aplicação %1: "
                      "o cadastro a usar não foi informado.")
                      .arg(address());
    } else {
        // The server asked for first, then the others that share its database, in order.
        const QStringList order = candidates();
        const QString serving = firstServing(order, [&](const QString&, const QString& why) {
            LogLine::write(QStringLiteral("conexão ao servidor de aplicação %1 (%2) falhou: %3")
                               .arg(address(), serverName_, why));
            if (failure.isEmpty())
                failure = why;
        });
        if (!serving.isEmpty()) {
            connected_ = true;
            LogLine::write(QStringLiteral("conectado ao servidor de aplicação %1 (%2)")
                               .arg(address(), serverName_));
            if (OnServerInUse)
                OnServerInUse(serving, serverVersion_);
            return;
        }
        useAddress(order.constFirst());
        if (order.size() > 1)
            failure += QStringLiteral(" Nenhum dos outros servidores (%1) respondeu.")
                           .arg(order.mid(1).join(QStringLiteral(", ")));
    }
    transport_.close();
    if (ReportConnectionError)
        ReportConnectionError(failure);
}

bool TNetConnection::moveToAnotherServer() {
    const QStringList order = candidates();
    const QString failed = order.constFirst();
    const QString serving = firstServing(order.mid(1), [](const QString& candidate,
                                                          const QString& why) {
        LogLine::write(
            QStringLiteral("servidor de aplicação %1 também não serve: %2").arg(candidate, why));
    });
    if (!serving.isEmpty()) {
        LogLine::write(QStringLiteral("servidor de aplicação %1 falhou; as chamadas seguintes "
                                      "vão para %2")
                           .arg(failed, serving));
        if (OnServerInUse)
            OnServerInUse(serving, serverVersion_);
        return true;
    }
    // None answers: the next call tries the same server again, on a new connection.
    useAddress(failed);
    openClient();
    return false;
}

void TNetConnection::Disconnect() {
    transport_.close();
    connected_ = false;
}
