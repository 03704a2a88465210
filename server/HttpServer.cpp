/*
 * Serves the remote module and a health check over HTTP or TLS with httplib. The constructor
 * chooses the server type, sets its limits and registers the handlers; bind() then takes the port
 * and serve() blocks while answering. start() does both, with serve() on a thread of its own, and
 * the destructor stops and joins it. A request passes the token check first, then its route, and
 * the handlers write their own lines to the call log.
 */
#include "HttpServer.h"

#include "CallLog.h"
#include "Exception.h"
#include "RdmCSOSN.h"
#include "RpcDispatcher.h"
#include "Store.h"
#include "WideBacklog.h"

#include <httplib.h>

#include <QElapsedTimer>
#include <algorithm>
#include <atomic>
#include <thread>

// The handlers and the thread hold pointers to this state, so it lives behind a unique_ptr at a
// fixed address and must outlast the running server.
struct HttpServer::Impl {
    Store& store;
    Options options;
    std::unique_ptr<httplib::Server> server;
    RpcDispatcher dispatcher;
    std::thread thread;
    int port = 0;

    Impl(Store& s, Options o) : store(s), options(std::move(o)), dispatcher(s) {}

    static QString peer(const httplib::Request& request) {
        return QString::fromStdString(request.remote_addr);
    }

    void routes();
};

namespace {

const char* kJson = "application/json; charset=utf-8";

// The message is escaped for JSON but the status is copied as it is, so pass only plain words such
// as "ok" for it.
std::string statusBody(const char* status, const QString& message) {
    std::string out = "{\"status\":\"";
    out += status;
    out += "\",\"message\":";
    const QByteArray utf8 = message.toUtf8();
    PacketCodec::appendJsonString(out, std::string_view(utf8.constData(), size_t(utf8.size())));
    out += '}';
    return out;
}

}  // namespace

void HttpServer::Impl::routes() {
    const std::string path = "/" + RdmCSOSN::kServerName.toStdString();

    // Runs before routing, so the token also covers /health and unknown paths. Handled ends the
    // request here; Unhandled lets it go on to its route.
    server->set_pre_routing_handler(
        [this](const httplib::Request& request, httplib::Response& response) {
            if (options.token.accepts(request.get_header_value("Authorization")))
                return httplib::Server::HandlerResponse::Unhandled;
            response.status = 401;
            response.set_header("WWW-Authenticate", "Bearer");
            response.set_content(
                statusBody("unauthorized",
                           QStringLiteral("Acesso recusado: token de acesso ausente ou inválido.")),
                kJson);
            CallLog::write(peer(request),
                           QString::fromStdString(request.method + " " + request.path).left(80), 0,
                           QStringLiteral("recusado (401)"));
            return httplib::Server::HandlerResponse::Handled;
        });

    server->Post(path, [this](const httplib::Request& request, httplib::Response& response) {
        QElapsedTimer timer;
        timer.start();
        RpcDispatcher::Reply reply = dispatcher.dispatch(request.body);
        // The size has to be taken before the body is moved out in the next statement.
        const size_t size = reply.body.size();
        // The body of a large load is handed over, not copied.
        auto body = std::make_shared<std::string>(std::move(reply.body));
        // httplib calls the provider after this handler has returned, when the local reply is
        // gone. The captured shared pointer keeps the body alive until then, and being copyable it
        // fits into the std::function that holds the provider.
        response.set_content_provider(
            size, kJson, [body](size_t offset, size_t length, httplib::DataSink& sink) {
                sink.write(body->data() + offset, length);
                return true;
            });
        // The time covers the dispatch and not the sending, which starts only after the handler
        // returns.
        CallLog::write(peer(request), reply.method, double(timer.nsecsElapsed()) / 1e6,
                       reply.outcome);
    });

    server->Get("/health", [this](const httplib::Request& request, httplib::Response& response) {
        QElapsedTimer timer;
        timer.start();
        QString reason;
        const bool up = store.ping(&reason);
        if (up) {
            response.set_content(statusBody("ok", RdmCSOSN::kServerName), kJson);
        } else {
            response.status = 503;
            response.set_content(statusBody("unavailable", reason), kJson);
        }
        CallLog::write(peer(request), QStringLiteral("health"), double(timer.nsecsElapsed()) / 1e6,
                       up ? QStringLiteral("ok") : QStringLiteral("indisponível: ") + reason);
    });

    server->set_error_handler(httplib::Server::HandlerWithResponse(
        [](const httplib::Request& request, httplib::Response& response) {
            // Leaves the body of the token check in place and avoids a second log line for the
            // same request.
            if (response.status == 401)  // answered and logged by the token check
                return httplib::Server::HandlerResponse::Unhandled;
            QString message;
            switch (response.status) {
                case 404:
                    message = QStringLiteral("Recurso inexistente: use POST /%1 ou GET /health.")
                                  .arg(RdmCSOSN::kServerName);
                    break;
                case 413:
                    message =
                        QStringLiteral("A chamada excede o tamanho máximo aceito pelo servidor.");
                    break;
                default:
                    message = QStringLiteral("Requisição recusada (HTTP %1).").arg(response.status);
                    break;
            }
            response.set_content(statusBody("error", message), kJson);
            CallLog::write(peer(request),
                           QString::fromStdString(request.method + " " + request.path).left(80), 0,
                           QStringLiteral("HTTP %1").arg(response.status));
            return httplib::Server::HandlerResponse::Handled;
        }));

    // The text of the exception goes neither into the answer nor into the log line.
    server->set_exception_handler([](const httplib::Request& request, httplib::Response& response,
                                     std::exception_ptr) {
        response.status = 500;
        response.set_content(
            statusBody("error", QStringLiteral("Erro interno do servidor de aplicação.")), kJson);
        CallLog::write(peer(request), QString::fromStdString(request.path).left(80), 0,
                       QStringLiteral("HTTP 500"));
    });
}

HttpServer::HttpServer(Store& store, Options options)
    : d(std::make_unique<Impl>(store, std::move(options))) {
    if (!d->options.certFile.isEmpty() || !d->options.keyFile.isEmpty()) {
        // Certificate and key are accepted only together. tls() relies on this when it looks at
        // the certificate alone.
        if (d->options.certFile.isEmpty() || d->options.keyFile.isEmpty())
            throw Exception(
                QStringLiteral("Para usar TLS informe o certificado e a chave (--cert e --key)."));
        auto tlsServer = std::make_unique<WideBacklog<httplib::SSLServer>>(
            d->options.certFile.toLocal8Bit().constData(),
            d->options.keyFile.toLocal8Bit().constData());
        if (!tlsServer->is_valid())
            throw Exception(
                QStringLiteral("Não foi possível carregar o certificado %1 e a chave %2.")
                    .arg(d->options.certFile, d->options.keyFile));
        d->server = std::move(tlsServer);
    } else {
        d->server = std::make_unique<WideBacklog<httplib::Server>>();
    }
    // Without a configured number there are two threads per hardware thread but at least 32: 8
    // give 32, 24 give 48, and an unknown count of 0 also gives 32.
    const int threads = d->options.threads > 0
                            ? d->options.threads
                            : std::max(32, int(std::thread::hardware_concurrency()) * 2);
    // httplib owns the pool returned here and deletes it when listening ends.
    d->server->new_task_queue = [threads] { return new httplib::ThreadPool(size_t(threads)); };
    d->server->set_payload_max_length(d->options.maxBodyBytes);
    // An idle kept-alive connection holds a pool thread, and stop() waits for it: keep the
    // wait short.
    d->server->set_keep_alive_max_count(1000);
    // The timeouts are in seconds; the second argument of the two below adds microseconds.
    d->server->set_keep_alive_timeout(1);
    d->server->set_read_timeout(30, 0);
    d->server->set_write_timeout(30, 0);
    d->server->set_tcp_nodelay(true);
    d->routes();
}

// The order matters: join() would wait for a server that is still listening. The thread is
// joinable only if start() was used.
HttpServer::~HttpServer() {
    stop();
    if (d->thread.joinable())
        d->thread.join();
}

// Port 0 lets the system choose a free one. A failed fixed port is turned into -1, so one test
// covers both ways of binding. The port actually bound is returned.
int HttpServer::bind() {
    const std::string host = d->options.host.toStdString();
    if (d->options.port == 0)
        d->port = d->server->bind_to_any_port(host);
    else
        d->port = d->server->bind_to_port(host, d->options.port) ? d->options.port : -1;
    if (d->port <= 0)
        throw Exception(QStringLiteral("Não foi possível escutar em %1:%2.")
                            .arg(d->options.host)
                            .arg(d->options.port));
    // The cast must name the very type the constructor created, so both places have to decide on
    // TLS alike.
    if (tls())
        static_cast<WideBacklog<httplib::SSLServer>*>(d->server.get())->widenBacklog();
    else
        static_cast<WideBacklog<httplib::Server>*>(d->server.get())->widenBacklog();
    return d->port;
}

// Needs a successful bind() first and blocks the calling thread until the server stops.
bool HttpServer::serve() {
    return d->server->listen_after_bind();
}

void HttpServer::stop() {
    d->server->stop();
}

int HttpServer::start() {
    const int port = bind();
    // Shared with the thread because the thread outlives this call and writes the flag at its very
    // end.
    auto ended = std::make_shared<std::atomic<bool>>(false);
    d->thread = std::thread([this, ended] {
        serve();
        *ended = true;
    });
    // stop() only reaches a server that has started listening.
    while (!d->server->is_running() && !*ended)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The thread has ended without a running server, so listening failed; otherwise the loop would
    // wait forever for is_running(). The finished thread is joined by the destructor.
    if (*ended && !d->server->is_running())
        throw Exception(QStringLiteral("O servidor não conseguiu atender em %1:%2.")
                            .arg(d->options.host)
                            .arg(port));
    return port;
}

const QString& HttpServer::host() const {
    return d->options.host;
}

// Is 0 before bind() and -1 after a fixed port could not be bound.
int HttpServer::port() const {
    return d->port;
}

bool HttpServer::tls() const {
    return !d->options.certFile.isEmpty();
}
