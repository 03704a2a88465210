/*
 * Calls an application server's methods over HTTP as JSON-RPC and turns each outcome into a result
 * or a message for the user. Connect keeps the first healthy server of the list. Call builds the
 * request, sends it through exchange, logs in again if the session expired and lets judge decode
 * the answer or throw. When no complete answer arrives, the connection tries to move to another
 * server, and the call is repeated only if its caller allowed that. The client, the current
 * address and the process-wide HostSession are shared state; exchange needs a client made by
 * openClient.
 */
#include "TNetConnection.h"

#include "BlockingCall.h"
#include "DialogService.h"
#include "Exception.h"
#include "HostSession.h"
#include "LogLine.h"
#include "ServerAddress.h"

// Answers are read from the socket in pieces of this size (the library's default is 4 KiB): a
// large answer then takes a sixteenth of the waits and reads, each a system call or two.
#define CPPHTTPLIB_RECV_BUFSIZ size_t(64u * 1024u)
#include <httplib.h>
#include <QJsonDocument>
#include <QJsonObject>

#include <atomic>
#include <chrono>
#include <csignal>
#include <mutex>

// Connection failures are the user's to see: an error box of the dialog service.
std::function<void(const QString&)> TNetConnection::ReportConnectionError =
    [](const QString& message) { Dialogs().errorBox(message); };
// Told the address in use when Connect succeeds and when a failed call moves the connection; it
// may stay empty.
std::function<void(const QString&)> TNetConnection::OnServerInUse;

// http is null until the first openClient and again after Disconnect or a failed Connect.
struct TNetConnection::Client {
    std::unique_ptr<httplib::Client> http;
};

// What one exchange brought back.
struct TNetConnection::Answer {
    // Why this side ended the exchange. None together with received false means that the library
    // failed by itself, and error says how.
    enum class Cut { None, Deadline, TooLarge, ByCaller };
    bool received = false;  // a complete HTTP response
    httplib::Error error = httplib::Error::Success;
    Cut cut = Cut::None;
    int status = 0;
    std::string body;  // of answers not decoded as they arrive
    // A call's answer with status 200, decoded as it arrives.
    std::unique_ptr<PacketCodec::AnswerDecoder> decoder;
    int deadlineMs = 0;  // what bounded the exchange
};

namespace {

// Writing to a socket that the server closed raises SIGPIPE, whose default ends the program;
// a desktop application must get an error instead.
void ignoreBrokenPipes() {
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction current {};
        // Only the default action is replaced, so a handler installed by the host stays in force.
        if (sigaction(SIGPIPE, nullptr, &current) == 0 && current.sa_handler == SIG_DFL)
            std::signal(SIGPIPE, SIG_IGN);
    });
}

std::string utf8(const QString& s) {
    return s.toStdString();
}

void appendString(std::string& out, const QString& s) {
    const QByteArray bytes = s.toUtf8();
    PacketCodec::appendJsonString(out, std::string_view(bytes.constData(), size_t(bytes.size())));
}

// Gives the phrase that failureReason puts after the colon of a message when this side did not cut
// the exchange.
QString reason(httplib::Error error) {
    switch (error) {
        case httplib::Error::Connection:
            return QStringLiteral("conexão recusada ou servidor fora do ar");
        case httplib::Error::ConnectionTimeout:
            return QStringLiteral("tempo de conexão esgotado");
        case httplib::Error::Read:
            return QStringLiteral("o servidor não respondeu a tempo ou interrompeu a conexão");
        case httplib::Error::Write:
            return QStringLiteral("a conexão foi interrompida durante o envio");
        case httplib::Error::SSLConnection:
            return QStringLiteral("falha ao estabelecer a conexão segura");
        case httplib::Error::SSLServerVerification:
            return QStringLiteral("o certificado do servidor não foi reconhecido");
        case httplib::Error::SSLLoadingCerts:
            return QStringLiteral("não foi possível carregar os certificados");
        default:
            return QStringLiteral("falha de comunicação (%1)")
                .arg(QString::fromStdString(httplib::to_string(error)));
    }
}

// The library takes seconds and microseconds apart: 1500 ms becomes 1 s and 500000 µs. Zero and
// negative times are raised to 1 ms, so no wait is set to zero.
void setTimeout(httplib::Client& http, void (httplib::Client::*set)(time_t, time_t), long long ms) {
    ms = std::max(1LL, ms);
    (http.*set)(time_t(ms / 1000), time_t((ms % 1000) * 1000));
}

// 268435456 gives "256" and 1572864 gives "1,5": one decimal appears only when the size is not a
// whole number of mebibytes.
QString mebibytes(long long bytes) {
    return QString::number(double(bytes) / (1024.0 * 1024.0), 'f', bytes % (1024 * 1024) ? 1 : 0)
        .replace(u'.', u',');
}

// Raises the user's message of a failed call; what the user need not see goes to the log.
[[noreturn]] void refuseCall(const QString& call, const QString& message, const QString& detail) {
    LogLine::write(QStringLiteral("chamada %1 falhou: %2").arg(call, detail));
    throw ServerCallFailed(message);
}

}  // namespace

// The process-wide settings are copied once, so changing them later does not alter this
// connection.
TNetConnection::TNetConnection()
    : Token(ServerToken()),
      UseTls(ServerUsesTls()),
      CaFile(ServerCaFile()),
      Servers(ServerAddresses()),
      MaxAnswerBytes(ServerAnswerLimit()),
      client_(std::make_unique<Client>()) {
    ignoreBrokenPipes();
}

// Defined here because Client must be a complete type when its owner deletes it.
TNetConnection::~TNetConnection() = default;

QString TNetConnection::address() const {
    return QStringLiteral("%1:%2").arg(host_).arg(port_);
}

// Replaces the client with one for the current address and UseTls. A client is bound to its
// address, so this must run after host_, port_, UseTls or CaFile changes and before the next
// exchange.
void TNetConnection::openClient() {
    const QString scheme = UseTls ? QStringLiteral("https://") : QStringLiteral("http://");
    auto http = std::make_unique<httplib::Client>(utf8(scheme + address()));
    http->set_keep_alive(true);
    http->set_tcp_nodelay(true);
    if (UseTls) {
        http->enable_server_certificate_verification(true);
        // With no CaFile the library's own choice of certificate store applies.
        if (!CaFile.isEmpty())
            http->set_ca_cert_path(CaFile.toLocal8Bit().toStdString());
    }
    client_->http = std::move(http);
}

QStringList TNetConnection::candidates() const {
    const QString current = address();
    const qsizetype at = Servers.indexOf(current);
    // An address outside the list is used alone: the list is of servers that share its data.
    if (at < 0)
        return {current};
    // Rotates the list to start at the server in use: with A, B, C and B in use the order is B, C,
    // A.
    return Servers.mid(at) + Servers.mid(0, at);
}

// Changes the address only; the client still points to the old server until openClient runs. A
// text that does not parse leaves host_ and port_ as they were.
void TNetConnection::useAddress(const QString& address) {
    ParseServerAddress(address, &host_, &port_);
}

// Opens a new client to the current address and asks for /health, with one chance to log in. An
// empty text means a healthy server; otherwise the text is ready to show the user. Connect and
// moveToAnotherServer both judge a server by it.
QString TNetConnection::healthFailure() {
    openClient();
    // A server that takes the connection but does not answer this small request is not one to
    // work with: the check waits no longer than a connection may take.
    const int checkMs = std::min(ConnectTimeoutMs, ReadTimeoutMs);
    Answer answer = exchange("GET", "/health", {}, false, checkMs, bearer());
    // asksLogin must run before LogIn, because it also records the path the login is posted to.
    // After a login bearer() returns the new session's token, so the same request is simply sent
    // again.
    if (answer.received && answer.status == 401 && asksLogin(answer) &&
        LogIn(QStringLiteral("O servidor de aplicação %1 pede usuário e senha.").arg(address())))
        answer = exchange("GET", "/health", {}, false, checkMs, bearer());
    if (!answer.received)
        return QStringLiteral("Não foi possível conectar ao servidor de aplicação %1: %2.")
            .arg(address(), failureReason(answer));
    // Reached when the login was cancelled, when the repeated request was refused too, or when the
    // server wants a token and offers no login.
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
    return {};
}

// Does nothing when already connected. A failure goes to ReportConnectionError instead of being
// thrown, and connected_ stays false, so callers learn of it from AppServer at the latest.
void TNetConnection::Connect() {
    if (connected_)
        return;
    // Runs before the address and the module name are checked, so the handler can still set them.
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
        for (const QString& candidate : order) {
            useAddress(candidate);
            const QString why = healthFailure();
            if (why.isEmpty()) {
                connected_ = true;
                LogLine::write(QStringLiteral("conectado ao servidor de aplicação %1 (%2)")
                                   .arg(address(), serverName_));
                if (OnServerInUse)
                    OnServerInUse(candidate);
                return;
            }
            LogLine::write(QStringLiteral("conexão ao servidor de aplicação %1 (%2) falhou: %3")
                               .arg(address(), serverName_, why));
            // The user reads why the first server failed; the reasons of the others are only
            // logged.
            if (failure.isEmpty())
                failure = why;
        }
        // Back to the server asked for, so that the next Connect starts with it again.
        useAddress(order.constFirst());
        if (order.size() > 1)
            failure += QStringLiteral(" Nenhum dos outros servidores (%1) respondeu.")
                           .arg(order.mid(1).join(QStringLiteral(", ")));
    }
    client_->http.reset();
    if (ReportConnectionError)
        ReportConnectionError(failure);
}

// Tries the servers after the current one and stays on the first healthy one, whose client
// healthFailure has already opened. With a single server there is nothing to try and the result is
// false.
bool TNetConnection::moveToAnotherServer() {
    const QStringList order = candidates();
    const QString failed = order.constFirst();
    for (const QString& candidate : order.mid(1)) {
        useAddress(candidate);
        const QString why = healthFailure();
        if (why.isEmpty()) {
            LogLine::write(QStringLiteral("servidor de aplicação %1 falhou; as chamadas seguintes "
                                          "vão para %2")
                               .arg(failed, candidate));
            if (OnServerInUse)
                OnServerInUse(candidate);
            return true;
        }
        LogLine::write(
            QStringLiteral("servidor de aplicação %1 também não serve: %2").arg(candidate, why));
    }
    // None answers: the next call tries the same server again, on a new connection.
    useAddress(failed);
    openClient();
    return false;
}

// The address and the module name stay, so Connect can return to the same server. The login
// session belongs to the whole host and is not ended here.
void TNetConnection::Disconnect() {
    client_->http.reset();
    connected_ = false;
}

TNetConnection& TNetConnection::AppServer() {
    if (!connected_)
        throw ServerCallFailed(
            QStringLiteral("Não há conexão com o servidor de aplicação %1. "
                           "Feche a tela e abra-a novamente quando o servidor estiver disponível.")
                .arg(address()));
    return *this;
}

// Sends one call and returns its decoded result, after writing the server's by-reference values
// into the caller's variables. Without a successful Connect it throws before anything is sent.
PacketCodec::ServerResult TNetConnection::Call(const QString& method, std::vector<Arg> args,
                                               Retry retry) {
    AppServer();
    // Counted before any move: three servers allow three attempts, and a call that may not be
    // repeated gets one.
    const qsizetype tries = retry == Retry::OnAnotherServer ? candidates().size() : 1;
    PacketCodec::ServerResult result;
    for (qsizetype attempt = 1;; ++attempt) {
        // Each sending takes a new id, so judge can tell its answer from that of an earlier
        // request.
        long long id = nextId_++;
        Answer answer = exchange("POST", "/" + utf8(serverName_), requestBody(method, args, id),
                                 true, ReadTimeoutMs, bearer());
        // An expired session: the server did nothing; after a new login the call goes again.
        if (answer.received && answer.status == 401 && asksLogin(answer) &&
            LogIn(QStringLiteral("Sua sessão no servidor de aplicação expirou. Entre novamente "
                                 "para continuar: a operação será refeita."))) {
            id = nextId_++;
            answer = exchange("POST", "/" + utf8(serverName_), requestBody(method, args, id), true,
                              ReadTimeoutMs, bearer());
        }
        // A complete response settles the call even when its status is an error: judge reports it
        // and no other server is tried.
        if (answer.received) {
            result = judge(method, id, answer);
            break;
        }
        // Failed on the way: the calls that follow go to another server of the list, and a
        // read is repeated there at once. A write is not: it may have been carried out.
        try {
            judge(method, id, answer);  // raises the failure, naming this server
        } catch (const ServerCallFailed&) {
            const QString failedAt = address();
            // The move is tested first, so even a call that may not be repeated leaves the
            // connection on a working server for the next one. With three servers the first two
            // failures may lead to a repeat, and the third is thrown on.
            if (!moveToAnotherServer() || attempt >= tries)
                throw;
            LogLine::write(QStringLiteral("chamada %1 repetida em %2 depois da falha em %3")
                               .arg(method, address(), failedAt));
        }
    }
    // The k-th by-reference argument takes the k-th value of "byref".
    size_t next = 0;
    for (Arg& arg : args) {
        QString** ref = std::get_if<QString*>(&arg);
        if (!ref)
            continue;
        // A null pointer still uses up its place in "byref". When the server sent fewer values,
        // the remaining variables keep what they had.
        if (*ref && next < result.byref.size())
            **ref = result.byref[next];
        ++next;
    }
    return result;
}

// Method "Get" with the text "a" and id 7 gives
// {"jsonrpc":"2.0","id":7,"method":"Get","params":["a"]}.
std::string TNetConnection::requestBody(const QString& method, const std::vector<Arg>& args,
                                        long long id) const {
    std::string body = "{\"jsonrpc\":\"2.0\",\"id\":" + std::to_string(id) + ",\"method\":";
    appendString(body, method);
    body += ",\"params\":[";
    for (size_t i = 0; i < args.size(); ++i) {
        if (i)
            body += ',';
        // A by-reference argument is sent with its current value, and a null pointer as an empty
        // string, so that the arguments after it keep their positions.
        std::visit(
            [&](const auto& arg) {
                using T = std::decay_t<decltype(arg)>;
                if constexpr (std::is_same_v<T, QString>)
                    appendString(body, arg);
                else if constexpr (std::is_same_v<T, QString*>)
                    appendString(body, arg ? *arg : QString());
                else
                    body += PacketCodec::encode(arg);
            },
            args[i]);
    }
    body += "]}";
    return body;
}

// A login session outranks the connection's own Token. It is read anew for each exchange, which is
// how a request repeated after LogIn carries the new token.
QByteArray TNetConnection::bearer() const {
    const HostSession& session = HostSession::instance();
    return session.active() ? session.token() : Token;
}

// Looks for a true "login" at the top of the body or under error.data, and remembers the login
// path on the way. A body that is not JSON reads as an empty object, so the answer is false.
bool TNetConnection::asksLogin(const Answer& answer) {
    const QJsonObject body =
        QJsonDocument::fromJson(QByteArray::fromStdString(answer.body)).object();
    // A path that does not start with '/' is ignored and the one known before stays.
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

// Checks the current server alone, offering a login if it asks for one. It neither moves to
// another server nor sets connected_, and needs no module name. An invalid address returns false
// without touching failure.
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
        answer = exchange("GET", "/health", {}, false, ReadTimeoutMs, bearer());
    }
    // failure is written when no answer came; an answer with another status than 200 returns false
    // and leaves it unchanged.
    if (!answer.received && failure)
        *failure = failureReason(answer);
    return answer.received && answer.status == 200;
}

// Asks until the server accepts or the user cancels. A refusal or a failed exchange becomes the
// message of the next prompt, which offers the name typed last. On success the session is open in
// HostSession for every connection.
bool TNetConnection::LogIn(const QString& reason) {
    QString message = reason;
    QString user = HostSession::instance().user();
    for (;;) {
        std::optional<TLoginCredentials> typed = Dialogs().login(message, user);
        if (!typed)
            return false;
        user = typed->user;
        std::string body = "{\"jsonrpc\":\"2.0\",\"id\":" + std::to_string(nextId_++) +
                           ",\"method\":\"Login\",\"params\":[";
        appendString(body, typed->user);
        body += ',';
        PacketCodec::appendJsonString(
            body, std::string_view(typed->password.constData(), size_t(typed->password.size())));
        body += "]}";
        // Must follow the append above; filled any earlier, the password would be sent as zeros.
        typed->password.fill('\0');
        // exchange uses the client without testing it, and there is none after Disconnect.
        if (!client_->http)
            openClient();
        // Login is a method of the remote module; before a screen names it, the server's 401
        // said where it is.
        const std::string path = serverName_.isEmpty() ? utf8(loginPath_) : "/" + utf8(serverName_);
        // Sent without a token, since the old one may be what the server refused. It is not
        // streamed either, so the reply stays in answer.body for the parsing below.
        Answer answer = exchange("POST", path, std::move(body), false, ReadTimeoutMs, {});
        const QJsonObject result = QJsonDocument::fromJson(QByteArray::fromStdString(answer.body))
                                       .object()
                                       .value(QStringLiteral("result"))
                                       .toObject();
        // HTTP 200 is not enough: the result must also say ok, else its message is shown in the
        // next prompt.
        if (answer.received && answer.status == 200 &&
            result.value(QStringLiteral("ok")).toBool()) {
            HostSession::instance().open(
                result.value(QStringLiteral("token")).toString().toLatin1(),
                result.value(QStringLiteral("user")).toString(user),
                result.value(QStringLiteral("role")).toString(), address(), UseTls,
                QString::fromStdString(path));
            qInfo().noquote() << "csosn: logged in at" << address() << "as" << user;
            return true;
        }
        message = !answer.received
                      ? QStringLiteral("Não foi possível falar com o servidor de aplicação %1: %2.")
                            .arg(address(), failureReason(answer))
                      : result.value(QStringLiteral("message"))
                            .toString(QStringLiteral("O servidor de aplicação recusou o acesso."));
    }
}

// Tells the server and then ends the session here. Without a usable address or path the server is
// not called, but the session is closed all the same.
void TNetConnection::LogOut() {
    HostSession& session = HostSession::instance();
    if (!session.active())
        return;
    // A temporary connection, pointed at the server and TLS setting stored with the session, which
    // may differ from the present settings.
    TNetConnection net;
    if (ParseServerAddress(session.server(), &net.host_, &net.port_) && !session.path().isEmpty()) {
        net.UseTls = session.tls();
        net.openClient();
        // The session ends here whatever the answer; a server that is gone lets it expire.
        net.exchange("POST", utf8(session.path()),
                     "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"Logout\",\"params\":[]}", false,
                     std::min(ConnectTimeoutMs, ReadTimeoutMs), session.token());
    }
    // Comes after the exchange, which still needs the token.
    session.close();
}

// Sends one request within deadlineMs and describes a network failure in the Answer.
// streamToCaller marks the answer of a screen's call: only then do rows go to AnswerRows and raw
// pieces to OnAnswerPiece, so health checks and logins do not disturb what a view shows.
TNetConnection::Answer TNetConnection::exchange(const char* verb, const std::string& path,
                                                std::string body, bool streamToCaller,
                                                int deadlineMs, const QByteArray& bearer) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(deadlineMs);
    httplib::Client& http = *client_->http;
    // Each wait on the socket is bounded too, so that a job ends even if the cut below missed.
    setTimeout(http, &httplib::Client::set_connection_timeout,
               std::min(ConnectTimeoutMs, deadlineMs));
    // These two count from each wait, so an answer that trickles in could outlast them; the
    // deadline given to RunBlocking bounds the whole exchange.
    setTimeout(http, &httplib::Client::set_read_timeout, deadlineMs);
    setTimeout(http, &httplib::Client::set_write_timeout, deadlineMs);

    Answer answer;
    answer.deadlineMs = deadlineMs;
    std::atomic<bool> pastDeadline{false};
    // The limit and the piece handler are copied, so one exchange keeps the same values from start
    // to end.
    const long long limit = MaxAnswerBytes;
    const auto piece = streamToCaller ? OnAnswerPiece : nullptr;

    httplib::Request request;
    request.method = verb;
    request.path = path;
    if (!bearer.isEmpty())
        request.set_header("Authorization", "Bearer " + bearer.toStdString());
    if (!body.empty()) {
        request.body = std::move(body);
        request.set_header("Content-Type", "application/json");
    }
    size_t received = 0;
    // Runs when the head has arrived and before the body: it refuses an announced size above the
    // limit and chooses where the body goes. Returning false ends the exchange.
    request.response_handler = [&](const httplib::Response& head) {
        size_t expected = 0;
        if (head.has_header("Content-Length")) {
            const std::string length = head.get_header_value("Content-Length");
            // Up to 18 digits fit a long long, so stoll cannot overflow, and the leading "0" makes
            // an empty value read as 0 instead of throwing.
            if (length.size() > 18 || std::stoll("0" + length) > limit) {
                answer.cut = Answer::Cut::TooLarge;
                return false;
            }
            expected = size_t(std::stoll("0" + length));
        }
        // Only a call's successful answer is decoded on arrival. Other bodies are kept as text,
        // because asksLogin has to read them.
        if (streamToCaller && head.status == 200)
            answer.decoder = std::make_unique<PacketCodec::AnswerDecoder>(AnswerRows, expected);
        else
            answer.body.reserve(expected + PacketCodec::kDecodePadding);
        return true;
    };
    request.content_receiver = [&](const char* data, size_t size, uint64_t, uint64_t) {
        // The arriving bytes are counted as well, since a chunked answer announces no length. A
        // body of exactly the limit still passes.
        if (received + size > size_t(limit)) {
            answer.cut = Answer::Cut::TooLarge;
            return false;
        }
        received += size;
        if (answer.decoder)
            answer.decoder->feed(std::string_view(data, size));
        else
            answer.body.append(data, size);
        // The piece is already decoded or stored when the caller sees it; a false from the caller
        // abandons the whole answer.
        if (piece && !piece(std::string_view(data, size))) {
            answer.cut = Answer::Cut::ByCaller;
            return false;
        }
        return true;
    };

    RunBlocking(
        [&] {
            httplib::Response response;
            httplib::Error error = httplib::Error::Success;
            answer.received = http.send(request, response, error);
            answer.error = error;
            answer.status = response.status;
        },
        [&] {
            // Set before stop(), so the flag already tells the reason when the interrupted send
            // returns.
            pastDeadline = true;
            http.stop();
        },
        deadline);

    // An answer completed just as the deadline passed still counts as received.
    if (pastDeadline && !answer.received)
        answer.cut = Answer::Cut::Deadline;
    // A cut answer is treated as no answer even if its head arrived. Body, decoder and rows are
    // dropped together so that no part of it is taken for a result.
    if (!answer.received || answer.cut != Answer::Cut::None) {
        answer.received = false;
        answer.body.clear();
        answer.decoder.reset();
        if (AnswerRows && streamToCaller)
            AnswerRows->clear();  // what a view showed of this answer is not the call's
        // The connection may hold the rest of an answer: the next call starts on a new one.
        openClient();
    }
    return answer;
}

// A cut made by this side is named first, because the library's error would not tell a deadline
// from a size limit.
QString TNetConnection::failureReason(const Answer& answer) const {
    switch (answer.cut) {
        case Answer::Cut::Deadline:
            // 30000 ms is shown as "30" and 1500 ms as "1,5".
            return QStringLiteral("o servidor não respondeu a tempo (limite de %1 s)")
                .arg(QString::number(double(answer.deadlineMs) / 1000.0).replace(u'.', u','));
        case Answer::Cut::TooLarge:
            return QStringLiteral("a resposta excede o limite de %1 MiB")
                .arg(mebibytes(MaxAnswerBytes));
        case Answer::Cut::ByCaller:
            return QStringLiteral("a leitura da resposta foi interrompida");
        case Answer::Cut::None:
            break;
    }
    return reason(answer.error);
}

// Checks in order that an answer came, its HTTP status, its format, the protocol version and the
// id, and throws ServerCallFailed through refuse at the first that fails. Call also hands it
// exchanges known to have failed, just to raise the proper message.
PacketCodec::ServerResult TNetConnection::judge(const QString& method, long long id,
                                                Answer& answer) {
    const QString call = QStringLiteral("%1 de %2 em %3").arg(method, serverName_, address());
    const auto refuse = [&call](const QString& message, const QString& detail) {
        refuseCall(call, message, detail);
    };
    if (!answer.received) {
        // Without a connection the request never reached the server. After any other failure the
        // operation may have been carried out, so the message says only that it was not concluded.
        const bool unreached =
            answer.cut == Answer::Cut::None && (answer.error == httplib::Error::Connection ||
                                                answer.error == httplib::Error::ConnectionTimeout);
        refuse((unreached
                    ? QStringLiteral("Não foi possível conectar ao servidor de aplicação %1: %2.")
                    : QStringLiteral("O servidor de aplicação %1 não concluiu a operação: "
                                     "%2."))
                   .arg(address(), failureReason(answer)),
               failureReason(answer));
    }
    switch (answer.status) {
        case 200:
            break;
        case 401:
            refuse(asksLogin(answer)
                       ? QStringLiteral("O servidor de aplicação %1 exige usuário e senha: a "
                                        "operação não foi feita.")
                             .arg(address())
                       : QStringLiteral("O servidor de aplicação %1 recusou o acesso: token de "
                                        "acesso ausente ou inválido.")
                             .arg(address()),
                   QStringLiteral("HTTP 401"));
            break;  // not reached: refuse raises
        case 404:
            refuse(QStringLiteral("O servidor de aplicação %1 não oferece este cadastro.")
                       .arg(address()),
                   QStringLiteral("HTTP 404: o servidor não tem o módulo %1").arg(serverName_));
            break;  // not reached: refuse raises
        case 413:
            refuse(QStringLiteral("Os dados enviados excedem o tamanho máximo aceito pelo "
                                  "servidor de aplicação %1.")
                       .arg(address()),
                   QStringLiteral("HTTP 413"));
            break;  // not reached: refuse raises
        default:
            refuse(QStringLiteral("O servidor de aplicação %1 respondeu com o erro HTTP %2.")
                       .arg(address())
                       .arg(answer.status),
                   QStringLiteral("HTTP %1").arg(answer.status));
    }

    const QString notRpc =
        QStringLiteral(
            "O servidor de aplicação %1 enviou uma resposta que não é do protocolo "
            "esperado (JSON-RPC 2.0). Verifique se o endereço é o do servidor de "
            "aplicação.")
            .arg(address());
    PacketCodec::RpcIdentity identity;
    PacketCodec::ServerResult result;
    // What a decoder raises goes to the log, while the user is told that the address may not be an
    // application server's.
    try {
        result = answer.decoder ? answer.decoder->finish(&identity)
                                : PacketCodec::decodeRpcAnswer(answer.body, &identity);
    } catch (const Exception& e) {
        refuse(notRpc, e.message());
    }
    if (identity.jsonrpc != "2.0")
        refuse(
            notRpc,
            QStringLiteral("\"jsonrpc\" é \"%1\"").arg(QString::fromStdString(identity.jsonrpc)));
    // Ids are compared as text, so call 12 accepts only "12"; otherwise the data of another
    // request could be returned as this one's.
    if (identity.id != std::to_string(id))
        refuse(QStringLiteral("O servidor de aplicação %1 respondeu a outra chamada; a operação "
                              "não foi concluída.")
                   .arg(address()),
               QStringLiteral("id da resposta %1, id da chamada %2")
                   .arg(QString::fromStdString(identity.id))
                   .arg(id));
    return result;
}
