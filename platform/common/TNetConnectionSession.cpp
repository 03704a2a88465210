// The session at a server with users: the login dialog and the Login call, the token that
// every call carries from then on, the Logout.
#include "TNetConnection.h"

#include "DialogService.h"
#include "HostSession.h"
#include "JsonRpcRequest.h"
#include "LogLine.h"
#include "ServerAddress.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace {

std::string utf8(const QString& s) {
    return s.toStdString();
}

}  // namespace

// The token of an active session wins over the configured Token. The choice is made at each call,
// so a request repeated after LogIn() carries the new token without further setup.
QByteArray TNetConnection::bearer() const {
    const HostSession& session = HostSession::instance();
    return session.active() ? session.token() : Token;
}

// Reads the body of a 401. The login flag is accepted at the top level or inside error.data, where
// a JSON-RPC error carries it. A body that is not a JSON object reads as empty and gives false.
bool TNetConnection::asksLogin(const Answer& answer) {
    const QJsonObject body =
        QJsonDocument::fromJson(QByteArray::fromStdString(answer.body)).object();
    // A path without a leading slash is ignored and the earlier loginPath_ stays; LogIn() posts
    // there while serverName_ is empty.
    if (const QString path = body.value(QStringLiteral("loginPath")).toString();
        path.startsWith(u'/'))
        loginPath_ = path;
    return body.value(QStringLiteral("login")).toBool() || body.value(QStringLiteral("error"))
                                                               .toObject()
                                                               .value(QStringLiteral("data"))
                                                               .toObject()
                                                               .value(QStringLiteral("login"))
                                                               .toBool();
}

// Returns true only when /health ends with status 200. It neither sets connected_ nor turns to
// other servers, as Connect() does. The failure text is written for a cancelled login or a missing
// answer; an invalid address or another status returns false and leaves it untouched.
bool TNetConnection::EnsureSession(QString* failure) {
    if (host_.isEmpty() || port_ <= 0 || port_ > 65535)
        return false;
    openClient();
    Answer answer = exchange("GET", "/health", {}, false, ReadTimeoutMs, bearer());
    if (answer.received && answer.status == 401 && asksLogin(answer)) {
        if (!LogIn(QStringLiteral("O servidor de aplicação %1 pede usuário e senha.")
                       .arg(address()))) {
            if (failure)
                *failure = QStringLiteral("Login cancelado.");
            return false;
        }
        // The first answer was given before the login, so the request is repeated; bearer() now
        // returns the session's token.
        answer = exchange("GET", "/health", {}, false, ReadTimeoutMs, bearer());
    }
    if (!answer.received && failure)
        *failure = answer.failure;
    return answer.received && answer.status == 200;
}

// Loops until a login succeeds or the dialog is cancelled, which is the only way to false. Each
// failed round puts its reason in the next dialog and keeps the user name typed last.
bool TNetConnection::LogIn(const QString& reason) {
    QString message = reason;
    QString user = HostSession::instance().user();
    for (;;) {
        std::optional<TLoginCredentials> typed = Dialogs().login(message, user);
        if (!typed)
            return false;
        user = typed->user;
        std::string body =
            JsonRpcRequest(QStringLiteral("Login"), nextId_++)
                .text(typed->user)
                .utf8(std::string_view(typed->password.constData(), size_t(typed->password.size())))
                .take();
        // The body already holds the password at this point; overwriting it any earlier would send
        // zeros.
        typed->password.fill('\0');
        if (!transport_.isOpen())
            openClient();
        // Login is a method of the remote module; before a screen names it, the server's 401
        // said where it is.
        const std::string path = serverName_.isEmpty() ? utf8(loginPath_) : "/" + utf8(serverName_);
        // The last argument is empty, so no token goes with the login. The body is moved away
        // here, which is why each round builds a new one.
        Answer answer = exchange("POST", path, std::move(body), false, ReadTimeoutMs, {});
        const QJsonObject result = QJsonDocument::fromJson(QByteArray::fromStdString(answer.body))
                                       .object()
                                       .value(QStringLiteral("result"))
                                       .toObject();
        // Status 200 alone is not enough: a refusal can come as 200 with ok false and a message.
        if (answer.received && answer.status == 200 &&
            result.value(QStringLiteral("ok")).toBool()) {
            // The address, TLS choice and path are stored with the token because LogOut() later
            // rebuilds the connection from them.
            HostSession::instance().open(
                result.value(QStringLiteral("token")).toString().toLatin1(),
                result.value(QStringLiteral("user")).toString(user),
                result.value(QStringLiteral("role")).toString(), address(), UseTls,
                QString::fromStdString(path));
            qInfo().noquote() << "csosn: logged in at" << address() << "as" << user;
            return true;
        }
        // An answer without a result object, such as an HTTP 500, has no message and shows the
        // default text.
        message = !answer.received
                      ? QStringLiteral("Não foi possível falar com o servidor de aplicação %1: %2.")
                            .arg(address(), answer.failure)
                      : result.value(QStringLiteral("message"))
                            .toString(QStringLiteral("O servidor de aplicação recusou o acesso."));
    }
}

void TNetConnection::LogOut() {
    HostSession& session = HostSession::instance();
    if (!session.active())
        return;
    // A connection of its own carries the call, so this object's address and transport stay as
    // they are.
    TNetConnection net;
    net.Servers = Servers;
    // When the stored address does not parse or the path is empty, no Logout is sent and the
    // session is only closed here.
    if (ParseServerAddress(session.server(), &net.host_, &net.port_) && !session.path().isEmpty()) {
        net.UseTls = session.tls();
        // Sessions are kept in the database the servers share, so any of them ends it: the one
        // that opened it first, then the others, until one answers. The session ends here
        // whatever the answers; when none is reached it expires by itself.
        for (const QString& server : net.candidates()) {
            // candidates() ran once, before this changes the address, so the order is fixed: with
            // servers A, B, C and a session opened at B, it is B, C, A.
            net.useAddress(server);
            net.openClient();
            const Answer answer = net.exchange(
                "POST", utf8(session.path()), JsonRpcRequest(QStringLiteral("Logout"), 1).take(),
                false, std::min(ConnectTimeoutMs, ReadTimeoutMs), session.token());
            // Any answer ends the loop, whatever its status; only a missing one leads to the next
            // server.
            if (answer.received)
                break;
            LogLine::write(QStringLiteral("encerramento da sessão em %1 falhou: %2")
                               .arg(server, answer.failure));
        }
    }
    // This comes last because the loop still reads the token and path from the session.
    session.close();
}
