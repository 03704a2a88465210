#include "CsosnEndpoint.h"

#include "CallLog.h"
#include "PacketCodec.h"
#include "ProgramVersion.h"
#include "RdmCSOSN.h"
#include "Store.h"
#include "StoreError.h"
#include "WorkerPool.h"

#include <QElapsedTimer>
#include <algorithm>
#include <cctype>

namespace {

const std::string& modulePath() {
    static const std::string path = "/" + RdmCSOSN::kServerName.toStdString();
    return path;
}

std::string statusBody(const char* status, const QString& message) {
    std::string out = "{\"status\":\"";
    out += status;
    out += "\",\"message\":";
    const QByteArray utf8 = message.toUtf8();
    PacketCodec::appendJsonString(out, std::string_view(utf8.constData(), size_t(utf8.size())));
    out += '}';
    return out;
}

HttpResponse answer(int status, const char* kind, const QString& message) {
    HttpResponse r;
    r.status = status;
    r.body = statusBody(kind, message);
    return r;
}

QString fromUtf8(const std::string& s) {
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

// "POST /path" for the log, bounded; the query string is left out.
QString requestLine(const HttpRequest& request) {
    return fromUtf8(request.method + " " + request.target.substr(0, request.target.find('?')))
        .left(80);
}

std::string lower(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return out;
}

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// application/json, with or without parameters ("; charset=utf-8").
bool isJson(const std::string& contentType) {
    const std::string_view type =
        trimmed(std::string_view(contentType).substr(0, contentType.find(';')));
    return lower(type) == "application/json";
}

bool isIdentity(const std::string& contentEncoding) {
    const std::string_view e = trimmed(contentEncoding);
    return e.empty() || lower(e) == "identity";
}

ServerMetrics::Refusal refusal(HttpRefusal cause) {
    switch (cause) {
        case HttpRefusal::TooManyConnections:
            return ServerMetrics::Refusal::TooManyConnections;
        case HttpRefusal::TooManyFromAddress:
            return ServerMetrics::Refusal::TooManyFromAddress;
        case HttpRefusal::HeaderTimeout:
            return ServerMetrics::Refusal::HeaderTimeout;
        case HttpRefusal::HandshakeTimeout:
            return ServerMetrics::Refusal::HandshakeTimeout;
        case HttpRefusal::HandshakeFailed:
            return ServerMetrics::Refusal::HandshakeFailed;
        case HttpRefusal::RequestTimeout:
            return ServerMetrics::Refusal::RequestTimeout;
        case HttpRefusal::BodyTooLarge:
            return ServerMetrics::Refusal::BodyTooLarge;
        case HttpRefusal::HeaderTooLarge:
            return ServerMetrics::Refusal::HeaderTooLarge;
        case HttpRefusal::Busy:
            return ServerMetrics::Refusal::Busy;
        case HttpRefusal::Malformed:
            break;
    }
    return ServerMetrics::Refusal::Malformed;
}

double milliseconds(const QElapsedTimer& timer) {
    return double(timer.nsecsElapsed()) / 1e6;
}

}  // namespace

CsosnEndpoint::CsosnEndpoint(Store& store, Authenticator::Settings auth,
                             RpcDispatcher::Limits limits, Settings settings)
    : store_(store), settings_(settings), dispatcher_(store, std::move(auth), limits) {}

bool CsosnEndpoint::urgent(const HttpRequest& request) const {
    return request.method != "POST";  // health and metrics (GET, HEAD); the calls are POSTs
}

CallDeadline::Clock::time_point CsosnEndpoint::deadlineOf(const HttpRequest& request) const {
    using std::chrono::milliseconds;
    milliseconds budget = settings_.callTimeout;
    bool ok = false;
    const qlonglong waits =
        QByteArray::fromStdString(request.callTimeout).trimmed().toLongLong(&ok);
    if (ok && waits > 0) {
        // The answer must reach the client before it gives up: a margin for the way back.
        const qlonglong margin = std::min<qlonglong>(500, waits / 4);
        budget = std::min(budget, milliseconds(waits - margin));
    }
    return request.received + budget;
}

std::optional<HttpResponse> CsosnEndpoint::admit(HttpRequest& request) {
    auto refuse = [&](HttpResponse r, const QString& outcome) {
        metrics_.refused(r.status == 401   ? ServerMetrics::Refusal::Unauthorized
                         : r.status == 404 ? ServerMetrics::Refusal::NotFound
                         : r.status == 405 ? ServerMetrics::Refusal::MethodNotAllowed
                                           : ServerMetrics::Refusal::UnsupportedMediaType);
        CallLog::write(fromUtf8(request.peer), requestLine(request), 0, outcome);
        return std::optional<HttpResponse>(std::move(r));
    };
    const std::string path = request.target.substr(0, request.target.find('?'));
    const bool isModule = path == modulePath();
    if (!isModule && path != "/health" && path != "/metrics" && path != "/health/live" &&
        path != "/health/ready")
        return refuse(answer(404, "error",
                             QStringLiteral("Recurso inexistente: use POST /%1, GET /health, GET "
                                            "/health/live, GET /health/ready ou GET /metrics.")
                                 .arg(RdmCSOSN::kServerName)),
                      QStringLiteral("HTTP 404"));
    // The health routes answer HEAD too (load balancers and probes ask with it).
    const char* allowed = isModule ? "POST" : "GET, HEAD";
    if (isModule ? request.method != "POST" : request.method != "GET" && request.method != "HEAD") {
        HttpResponse r = answer(405, "error",
                                QStringLiteral("Método HTTP não aceito em %1: use %2.")
                                    .arg(fromUtf8(path), QString::fromLatin1(allowed)));
        r.headers.emplace_back("Allow", allowed);
        return refuse(std::move(r), QStringLiteral("HTTP 405"));
    }
    // Liveness is the process answering: on this I/O thread, needing no worker and no database.
    if (path == "/health/live") {
        CallLog::write(fromUtf8(request.peer), QStringLiteral("health/live"), 0,
                       QStringLiteral("ok"));
        return answer(200, "ok", RdmCSOSN::kServerName);
    }
    if (isModule && !isJson(request.contentType))
        return refuse(answer(415, "error",
                             QStringLiteral("A chamada deve ter Content-Type: application/json.")),
                      QStringLiteral("HTTP 415 (Content-Type)"));
    // Compressed bodies are not taken: a small one could inflate past any limit.
    if (!isIdentity(request.contentEncoding))
        return refuse(
            answer(415, "error",
                   QStringLiteral("Corpo codificado (Content-Encoding) não é aceito: envie o "
                                  "JSON sem compressão.")),
            QStringLiteral("HTTP 415 (Content-Encoding)"));
    return std::nullopt;
}

HttpResponse CsosnEndpoint::serve(HttpRequest& request, HttpAnswerStream* stream) {
    CallDeadline::Scope deadline(deadlineOf(request));
    try {
        if (request.method == "GET" || request.method == "HEAD") {
            const std::string path = request.target.substr(0, request.target.find('?'));
            return path == "/metrics"        ? metricsText(request)
                   : path == "/health/ready" ? ready(request)
                                             : health(request);
        }
        return call(request, stream);
    } catch (const std::exception& e) {
        CallLog::write(fromUtf8(request.peer), requestLine(request), 0,
                       QStringLiteral("HTTP 500: %1").arg(QString::fromUtf8(e.what())));
        HttpResponse r =
            answer(500, "error", QStringLiteral("Erro interno do servidor de aplicação."));
        r.cut = true;  // if part of a streamed answer went out already, it must not end well
        return r;
    }
}

std::optional<HttpResponse> CsosnEndpoint::unidentified(const HttpRequest& request,
                                                        const QString& what) {
    // Identifying the caller may read the database: on this worker thread, not at admission.
    Authenticator::Identity identity;
    try {
        identity = dispatcher_.authenticator().identify(request.authorization);
    } catch (const StoreError& error) {
        CallLog::write(fromUtf8(request.peer), what, 0,
                       QStringLiteral("indisponível: ") + error.message());
        metrics_.databaseError();
        return answer(503, "unavailable", error.message());
    }
    if (identity.principal)
        return std::nullopt;
    metrics_.refused(ServerMetrics::Refusal::Unauthorized);
    CallLog::write(fromUtf8(request.peer), requestLine(request), 0,
                   QStringLiteral("recusado (401)"));
    HttpResponse r =
        answer(401, "unauthorized",
               identity.loginOffered
                   ? QStringLiteral("É preciso entrar com usuário e senha.")
                   : QStringLiteral("Acesso recusado: token de acesso ausente ou inválido."));
    // Where Login is, for a client that knows no module yet.
    r.body.insert(r.body.size() - 1, identity.loginOffered
                                         ? ",\"login\":true,\"loginPath\":\"" + modulePath() + '"'
                                         : std::string(",\"login\":false"));
    r.headers.emplace_back("WWW-Authenticate", "Bearer");
    return r;
}

HttpResponse CsosnEndpoint::health(const HttpRequest& request) {
    if (auto refused = unidentified(request, QStringLiteral("health")))
        return std::move(*refused);
    QElapsedTimer timer;
    timer.start();
    QString reason;
    const bool up = store_.ping(&reason);
    CallLog::write(fromUtf8(request.peer), QStringLiteral("health"), milliseconds(timer),
                   up ? QStringLiteral("ok") : QStringLiteral("indisponível: ") + reason);
    if (up) {
        // The version, for the hosts' "Sobre": only to a caller (the token or a session); the
        // body limit too, so that a client refuses a call too large before it sends it.
        HttpResponse r = answer(200, "ok", RdmCSOSN::kServerName);
        r.body.pop_back();
        r.body += ",\"version\":\"" CSOSN_PROGRAM_VERSION "\"";
        r.body += ",\"maxBodyBytes\":" + std::to_string(settings_.maxBodyBytes) + '}';
        return r;
    }
    metrics_.databaseError();
    return answer(503, "unavailable", reason);
}

HttpResponse CsosnEndpoint::ready(const HttpRequest& request) {
    QElapsedTimer timer;
    timer.start();
    // The answer names only which condition failed: it needs no caller, so it shows no detail.
    QString why, detail;
    if (draining_) {
        why = QStringLiteral("o servidor está encerrando");
    } else if (queueFull && queueFull()) {
        why = QStringLiteral("a fila de chamadas está cheia");
    } else {
        const auto until =
            std::min(*CallDeadline::current(), CallDeadline::Clock::now() + settings_.readyTimeout);
        CallDeadline::Scope bounded(until);
        if (!store_.writable(QStringLiteral("INCIDCSOSN"), &detail)) {
            why = QStringLiteral("o banco de dados não aceita gravações agora");
            metrics_.databaseError();
        }
    }
    CallLog::write(fromUtf8(request.peer), QStringLiteral("health/ready"), milliseconds(timer),
                   why.isEmpty() ? QStringLiteral("ok")
                                 : QStringLiteral("não pronto: %1%2")
                                       .arg(why, detail.isEmpty() ? QString()
                                                                  : QStringLiteral(": ") + detail));
    if (why.isEmpty())
        return answer(200, "ok", RdmCSOSN::kServerName);
    HttpResponse r = answer(503, "unavailable", QStringLiteral("Não pronto: %1.").arg(why));
    r.headers.emplace_back("Retry-After", "1");
    return r;
}

HttpResponse CsosnEndpoint::metricsText(const HttpRequest& request) {
    if (auto refused = unidentified(request, QStringLiteral("metrics")))
        return std::move(*refused);
    QElapsedTimer timer;
    timer.start();
    HttpResponse r;
    r.contentType = ServerMetrics::kContentType;
    r.body = metrics_.render();
    CallLog::write(fromUtf8(request.peer), QStringLiteral("metrics"), milliseconds(timer),
                   QStringLiteral("ok"));
    return r;
}

HttpResponse CsosnEndpoint::call(HttpRequest& request, HttpAnswerStream* stream) {
    QElapsedTimer timer;
    timer.start();
    metrics_.callStarted();
    RpcDispatcher::Flush flush;
    if (stream)
        flush = [stream, head = HttpResponse{}](std::string&& piece) {
            return stream->write(head, std::move(piece));
        };
    static const std::function<void()> letOthersRun = &WorkerPool::letWaitingJobRun;
    RpcDispatcher::Reply reply =
        dispatcher_.dispatch(request.body, request.authorization, fromUtf8(request.peer), flush,
                             letOthersRun, fromUtf8(request.idempotencyKey));
    metrics_.callEnded();
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    for (const RpcDispatcher::Call& c : reply.calls) {
        // A call without a caller is a refusal of access, not a call of its method.
        if (c.unauthenticated) {
            metrics_.refused(ServerMetrics::Refusal::Unauthorized);
            continue;
        }
        metrics_.callFinished(c.method, c.ended, seconds);
        if (c.ended == ServerMetrics::Outcome::DatabaseError)
            metrics_.databaseError();
    }
    if (CallLog::enabled()) {
        const double ms = milliseconds(timer);
        for (const RpcDispatcher::Call& c : reply.calls)
            CallLog::write(fromUtf8(request.peer), c.method, ms,
                           c.outcome ? c.outcome() : QString());
    }
    HttpResponse r;
    r.status = reply.httpStatus;
    if (reply.httpStatus == 401)
        r.headers.emplace_back("WWW-Authenticate", "Bearer");
    if (reply.body.empty() && !reply.streamed)
        r.status = 204;              // notifications only: nothing to answer
    r.body = std::move(reply.body);  // a large load is handed over, not copied
    r.cut = reply.cut;
    return r;
}

HttpResponse CsosnEndpoint::refused(HttpRefusal cause, const std::string& peer,
                                    const HttpRequest* request) {
    const QString line = request ? requestLine(*request) : QStringLiteral("-");
    HttpResponse r;
    QString outcome;
    switch (cause) {
        case HttpRefusal::TooManyConnections:
            r = answer(503, "error",
                       QStringLiteral("O servidor atingiu o número máximo de conexões abertas; "
                                      "tente novamente em instantes."));
            outcome = QStringLiteral("recusada: conexões demais");
            break;
        case HttpRefusal::TooManyFromAddress:
            r = answer(503, "error",
                       QStringLiteral("Este endereço atingiu o número máximo de conexões abertas "
                                      "ao servidor; feche as que não usa ou tente novamente em "
                                      "instantes."));
            outcome = QStringLiteral("recusada: conexões demais deste endereço");
            break;
        case HttpRefusal::HeaderTimeout:
            outcome = QStringLiteral("encerrada: cabeçalho não chegou no prazo");
            break;
        case HttpRefusal::HandshakeTimeout:
            outcome = QStringLiteral("encerrada: TLS sem handshake no prazo");
            break;
        case HttpRefusal::HandshakeFailed:
            outcome = QStringLiteral("encerrada: handshake TLS falhou");
            break;
        case HttpRefusal::RequestTimeout:
            r = answer(408, "error", QStringLiteral("A requisição não chegou inteira no prazo."));
            outcome = QStringLiteral("encerrada: requisição não chegou no prazo");
            break;
        case HttpRefusal::BodyTooLarge: {
            // Refused before the body is read: the limit, in the message and for the client to
            // say how much of its change would fit.
            const size_t limit = settings_.maxBodyBytes;
            r = answer(413, "error",
                       QStringLiteral("A chamada excede o tamanho máximo aceito pelo servidor, de "
                                      "%1 bytes (%2 MiB; a opção --max-body do servidor): divida "
                                      "a alteração em partes menores e envie uma de cada vez.")
                           .arg(limit)
                           .arg(double(limit) / (1 << 20), 0, 'f', 1));
            r.body.insert(r.body.size() - 1, ",\"maxBodyBytes\":" + std::to_string(limit));
            outcome = QStringLiteral("HTTP 413");
            break;
        }
        case HttpRefusal::HeaderTooLarge:
            r = answer(
                431, "error",
                QStringLiteral(
                    "O cabeçalho da requisição excede o tamanho máximo aceito pelo servidor."));
            outcome = QStringLiteral("HTTP 431");
            break;
        case HttpRefusal::Malformed:
            r = answer(400, "error", QStringLiteral("Requisição HTTP inválida."));
            outcome = QStringLiteral("HTTP 400");
            break;
        case HttpRefusal::Busy:
            r = answer(503, "busy",
                       QStringLiteral("O servidor de aplicação está ocupado; tente novamente em "
                                      "instantes."));
            r.headers.emplace_back("Retry-After", "1");
            outcome = QStringLiteral("recusada: servidor ocupado (fila cheia)");
            break;
    }
    metrics_.refused(refusal(cause));
    CallLog::write(fromUtf8(peer), line, 0, outcome);
    return r;
}
