#pragma once

#include "Authenticator.h"

#include <QString>
#include <chrono>
#include <cstddef>
#include <memory>

class HttpHandler;
class Store;

// The HTTP/1.1 endpoint of csosn-server (Boost.Beast over Asio, optional TLS through OpenSSL).
// A few I/O threads read and write every socket without blocking; the calls, which block on
// the database, run on a pool of worker threads, so that no slow, idle or hostile client can
// hold a thread that a call needs. Every connection lives under deadlines:
//   - TLS handshake: handshakeTimeout from the accept;
//   - a request's header and body together: requestTimeout from its first byte (bytes that
//     trickle in do not extend it);
//   - between kept-alive requests: idleTimeout;
//   - writing an answer: writeTimeout.
// Past maxConnections open connections a new one is refused at once (plain HTTP: 503).
// A body is limited to maxBodyBytes as received, whatever its transfer coding; a declared
// Content-Length over the limit is refused before any of the body is read.
class HttpServer {
public:
    struct Options {
        QString host = QStringLiteral("127.0.0.1");
        int port = 8211;               // 0: any free port
        Authenticator::Settings auth;  // who may call (csosn's own endpoint)
        QString certFile;              // both set: HTTPS
        QString keyFile;
        size_t maxBodyBytes = size_t(8) << 20;
        int threads = 0;    // worker threads for the calls; 0: at least 32, more on larger machines
        int ioThreads = 0;  // 0: a quarter of the cores, at least 2
        int maxConnections = 10000;  // lowered to what the open-file limit allows
        std::chrono::milliseconds handshakeTimeout{10'000};
        std::chrono::milliseconds requestTimeout{30'000};
        std::chrono::milliseconds idleTimeout{60'000};
        std::chrono::milliseconds writeTimeout{30'000};
    };

    // Serves csosn's own endpoint (the remote module and /health) over the store.
    HttpServer(Store& store, Options options);
    // Serves what handler answers; handler outlives the server.
    HttpServer(HttpHandler& handler, Options options);
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Binds the listening socket; returns the port. Raises Exception when it cannot.
    int bind();
    // Serves until stop(); returns false when serving failed.
    bool serve();
    // Stops serving: no new connections, idle and half-read ones are closed at once, calls in
    // progress finish and are answered, then serve() returns. Callable from any thread, also
    // before serve().
    void stop();

    // bind() and serve() on a thread of its own, for in-process use; the destructor stops it.
    int start();

    const QString& host() const;
    int port() const;
    bool tls() const;
    const Options& options() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};
