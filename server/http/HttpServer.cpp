#include "HttpServer.h"

#include "Exception.h"
#include "HttpArrival.h"
#include "HttpConnection.h"
#include "HttpHandler.h"

#include <openssl/ssl.h>
#include <sys/resource.h>
#include <algorithm>
#include <atomic>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/write.hpp>
#include <thread>

namespace net = boost::asio;
using tcp = net::ip::tcp;

namespace {

int defaultWorkers() {
    return std::max(32, int(std::thread::hardware_concurrency()) * 2);
}

size_t workerCount(const HttpOptions& options) {
    return size_t(options.threads > 0 ? options.threads : defaultWorkers());
}

size_t queueLimit(const HttpOptions& options) {
    return options.maxQueued > 0 ? size_t(options.maxQueued) : 2 * workerCount(options);
}

int defaultIoThreads() {
    return std::max(2, int(std::thread::hardware_concurrency()) / 4);
}

// One context per I/O thread, each run by its thread alone: a connection's handlers never wake
// another I/O thread, and the contexts need no locking between their threads.
std::vector<std::unique_ptr<net::io_context>> ioContexts(int threads) {
    std::vector<std::unique_ptr<net::io_context>> contexts;
    for (int i = 0; i < std::max(1, threads); ++i)
        contexts.push_back(std::make_unique<net::io_context>(1));
    return contexts;
}

// Each connection takes a descriptor; keep some for the database, the log and the listener.
int connectionsTheFileLimitAllows(int wanted) {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return wanted;
    const long usable = long(limit.rlim_cur) - 64 - 2 * defaultWorkers();
    return int(std::clamp<long>(usable, 1, wanted));
}

// TLS 1.2 only with forward secrecy (ECDHE) and authenticated encryption (GCM, ChaCha20-
// Poly1305); TLS 1.3 keeps its own suites, all of that kind. A client may not renegotiate: a
// renegotiation costs the server a handshake and gains an honest client nothing. OpenSSL gives
// back the buffers of a connection that has nothing in flight, which keeps idle ones small.
void restrictTls(SSL_CTX* context) {
    static constexpr char kTls12Suites[] =
        "ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-RSA-AES128-GCM-SHA256:"
        "ECDHE-ECDSA-AES256-GCM-SHA384:ECDHE-RSA-AES256-GCM-SHA384:"
        "ECDHE-ECDSA-CHACHA20-POLY1305:ECDHE-RSA-CHACHA20-POLY1305";
    if (SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION) != 1 ||
        SSL_CTX_set_cipher_list(context, kTls12Suites) != 1)
        throw Exception(QStringLiteral("A biblioteca TLS recusou a configuração do servidor."));
    SSL_CTX_set_options(
        context, SSL_OP_NO_RENEGOTIATION | SSL_OP_CIPHER_SERVER_PREFERENCE | SSL_OP_NO_COMPRESSION);
    SSL_CTX_set_mode(context, SSL_MODE_RELEASE_BUFFERS);
}

}  // namespace

struct HttpServer::Impl {
    HttpHandler& handler;
    Options options;
    std::unique_ptr<net::ssl::context> tls;
    WorkerPool workers;
    WorkerPool urgent{2, 64};
    HttpConnections connections;
    HttpConnectionContext context;
    // After what their pending handlers refer to, so that they are destroyed first. The
    // listener is on the first; connections are spread over all of them in turn.
    std::vector<std::unique_ptr<net::io_context>> ios;
    std::vector<net::executor_work_guard<net::io_context::executor_type>> serving;
    size_t nextIo = 0;
    tcp::acceptor acceptor{*ios.front()};
    std::atomic<bool> stopping{false};
    std::thread thread;
    int port = 0;

    Impl(HttpHandler& h, Options o)
        : handler(h),
          options(std::move(o)),
          workers(workerCount(options), queueLimit(options)),
          connections(options.maxConnections, options.maxConnectionsPerAddress),
          context{handler, options, workers, urgent, connections, nullptr},
          ios(ioContexts(options.ioThreads > 0 ? options.ioThreads : defaultIoThreads())) {
        options.maxConnections = connectionsTheFileLimitAllows(options.maxConnections);
        connections.setMax(options.maxConnections);
        connections.onChange = [this](int open) { handler.connectionsChanged(open); };
        if (!options.certFile.isEmpty() || !options.keyFile.isEmpty())
            loadCertificate();
        context.tls = tls.get();
    }

    void loadCertificate() {
        if (options.certFile.isEmpty() || options.keyFile.isEmpty())
            throw Exception(
                QStringLiteral("Para usar TLS informe o certificado e a chave (--cert e --key)."));
        tls = std::make_unique<net::ssl::context>(net::ssl::context::tls_server);
        tls->set_options(net::ssl::context::default_workarounds | net::ssl::context::no_sslv2 |
                         net::ssl::context::no_sslv3 | net::ssl::context::no_tlsv1 |
                         net::ssl::context::no_tlsv1_1 | net::ssl::context::single_dh_use);
        restrictTls(tls->native_handle());
        boost::system::error_code ec;
        tls->use_certificate_chain_file(options.certFile.toLocal8Bit().toStdString(), ec);
        if (!ec)
            tls->use_private_key_file(options.keyFile.toLocal8Bit().toStdString(),
                                      net::ssl::context::pem, ec);
        if (ec)
            throw Exception(
                QStringLiteral("Não foi possível carregar o certificado %1 e a chave %2.")
                    .arg(options.certFile, options.keyFile));
    }

    void accept() {
        net::io_context& io = *ios[nextIo++ % ios.size()];
        acceptor.async_accept(net::make_strand(io),
                              [this](boost::system::error_code ec, tcp::socket socket) {
                                  if (ec == net::error::operation_aborted || !acceptor.is_open())
                                      return;
                                  if (!ec) {
                                      boost::system::error_code ignored;
                                      // Answers leave at once, not after a delayed ACK.
                                      socket.set_option(tcp::no_delay(true), ignored);
                                      admit(std::move(socket));
                                  }
                                  // Out of descriptors (EMFILE) and the like: the next accept may
                                  // succeed.
                                  accept();
                              });
    }

    void admit(tcp::socket socket) {
        boost::system::error_code ec;
        const auto remote = socket.remote_endpoint(ec);
        if (ec)
            return;  // the client has gone already
        HttpConnectionSlot slot;
        if (const std::optional<HttpRefusal> refusal = connections.reserve(remote.address(), slot))
            return refuseConnection(std::move(socket), *refusal, remote.address().to_string());
        awaitFirstBytes(std::move(socket), context, std::move(slot));
    }

    // Past a cap: a plain client reads why; on the TLS port the connection just closes.
    void refuseConnection(tcp::socket socket, HttpRefusal cause, const std::string& peer) {
        HttpResponse answer = handler.refused(cause, peer, nullptr);
        if (tls)
            return;
        auto text = std::make_shared<std::string>(
            "HTTP/1.1 " + std::to_string(answer.status) +
            " Service Unavailable\r\nServer: csosn-server\r\nContent-Type: " + answer.contentType +
            "\r\nContent-Length: " + std::to_string(answer.body.size()) +
            "\r\nRetry-After: 1\r\nConnection: close\r\n\r\n" + answer.body);
        auto s = std::make_shared<tcp::socket>(std::move(socket));
        net::async_write(*s, net::buffer(*text), [s, text](boost::system::error_code, size_t) {
            boost::system::error_code ignored;
            s->shutdown(tcp::socket::shutdown_both, ignored);
            s->close(ignored);
        });
    }

    void stopAll() {
        boost::system::error_code ignored;
        acceptor.close(ignored);
        connections.stopAll();
        // Each context ends once its connections have.
        for (auto& guard : serving) guard.reset();
    }
};

HttpServer::HttpServer(HttpHandler& handler, Options options)
    : d(std::make_unique<Impl>(handler, std::move(options))) {}

HttpServer::~HttpServer() {
    stop();
    if (d->thread.joinable())
        d->thread.join();
    d->workers.join();
    d->urgent.join();
}

int HttpServer::bind() {
    boost::system::error_code ec;
    const std::string host = d->options.host.toStdString();
    const auto port = static_cast<unsigned short>(d->options.port);
    tcp::endpoint endpoint;
    if (const auto address = net::ip::make_address(host, ec); !ec) {
        endpoint = tcp::endpoint(address, port);
    } else {
        // A host name ("localhost"): its first address.
        tcp::resolver resolver(*d->ios.front());
        const auto found =
            resolver.resolve(host, std::to_string(port),
                             tcp::resolver::passive | tcp::resolver::numeric_service, ec);
        if (!ec && found.empty())
            ec = net::error::host_not_found;
        if (!ec)
            endpoint = found.begin()->endpoint();
    }
    if (!ec)
        d->acceptor.open(endpoint.protocol(), ec);
    if (!ec)
        d->acceptor.set_option(net::socket_base::reuse_address(true), ec);
    if (!ec)
        d->acceptor.bind(endpoint, ec);
    // A wide backlog: many clients connecting at once are queued, not dropped.
    if (!ec)
        d->acceptor.listen(net::socket_base::max_listen_connections, ec);
    if (ec)
        throw Exception(QStringLiteral("Não foi possível escutar em %1:%2.")
                            .arg(d->options.host)
                            .arg(d->options.port));
    d->port = d->acceptor.local_endpoint().port();
    return d->port;
}

bool HttpServer::serve() {
    if (!d->acceptor.is_open())
        return false;
    // A context without connections yet waits for them, until stop().
    for (auto& io : d->ios) d->serving.push_back(net::make_work_guard(*io));
    if (!d->stopping)
        d->accept();
    std::vector<std::thread> others;
    for (size_t i = 1; i < d->ios.size(); ++i) others.emplace_back([this, i] { d->ios[i]->run(); });
    d->ios.front()->run();
    for (auto& t : others) t.join();
    return true;
}

void HttpServer::stop() {
    if (d->stopping.exchange(true))
        return;
    net::post(*d->ios.front(), [this] { d->stopAll(); });
}

int HttpServer::start() {
    const int port = bind();
    d->thread = std::thread([this] { serve(); });
    return port;
}

const QString& HttpServer::host() const {
    return d->options.host;
}

int HttpServer::port() const {
    return d->port;
}

bool HttpServer::tls() const {
    return d->tls != nullptr;
}

const HttpServer::Options& HttpServer::options() const {
    return d->options;
}

size_t HttpServer::queuedCalls() const {
    return d->workers.queued();
}

bool HttpServer::queueFull() const {
    return d->workers.queued() >= d->workers.maxQueued();
}
