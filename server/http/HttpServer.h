#pragma once

#include "HttpOptions.h"

#include <QString>
#include <chrono>
#include <cstddef>
#include <memory>

class HttpHandler;

// An HTTP/1.1 server (Boost.Beast over Asio, optional TLS through OpenSSL) that serves what one
// HttpHandler answers; it knows nothing of the application behind the handler.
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
    using Options = HttpOptions;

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
    // Calls waiting for a worker now, and whether their queue is full.
    size_t queuedCalls() const;
    bool queueFull() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};
