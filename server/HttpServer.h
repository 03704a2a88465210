#pragma once

#include "AccessToken.h"

#include <QString>
#include <cstddef>
#include <memory>

class Store;

// The HTTP endpoint of csosn-server (cpp-httplib, a thread pool, optional TLS):
//   POST /FIS41730.rdmCSOSN   JSON-RPC 2.0 calls of the remote module
//   GET  /health              200 when the store answers, 503 when it does not
// With a token every request without "Authorization: Bearer TOKEN" gets 401. Bodies larger
// than maxBodyBytes get 413 without being read.
class HttpServer {
public:
    struct Options {
        QString host = QStringLiteral("127.0.0.1");
        int port = 8211;  // 0: any free port
        AccessToken token;
        QString certFile;  // both set: HTTPS
        QString keyFile;
        size_t maxBodyBytes = size_t(8) << 20;
        int threads = 0;  // 0: at least 32, more on larger machines
    };

    HttpServer(Store& store, Options options);
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Binds the listening socket; returns the port. Raises Exception when it cannot.
    int bind();
    // Serves until stop(); returns false when serving failed.
    bool serve();
    // Stops serving: in-flight calls finish, serve() returns. Callable from any thread.
    void stop();

    // bind() and serve() on a thread of its own, for in-process use; the destructor stops it.
    int start();

    const QString& host() const;
    int port() const;
    bool tls() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};
