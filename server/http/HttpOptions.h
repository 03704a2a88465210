#pragma once

#include <QString>
#include <chrono>
#include <cstddef>

// How an HttpServer listens and the limits every connection lives under (HttpServer.h).
struct HttpOptions {
    QString host = QStringLiteral("127.0.0.1");
    int port = 8211;   // 0: any free port
    QString certFile;  // both set: HTTPS
    QString keyFile;
    size_t maxBodyBytes = size_t(8) << 20;
    int threads = 0;    // worker threads for the calls; 0: at least 32, more on larger machines
    int ioThreads = 0;  // 0: a quarter of the cores, at least 2
    int maxQueued = 0;  // calls waiting for a worker, past which one is refused; 0: 2 × threads
    int maxConnections = 10000;  // lowered to what the open-file limit allows
    // Open connections of one client address (IPv6: of one /64); 0: no cap. One clerk's host
    // keeps a connection or two, so 64 lets a whole office behind one NAT address in, while
    // one address can hold no more than 64 of the 10,000.
    int maxConnectionsPerAddress = 64;
    // A new connection's first request must begin within it, and every request's header must
    // be whole within it from its first byte: a client sends its header at once, so a socket
    // that sends nothing useful goes long before the request deadline.
    std::chrono::milliseconds headerTimeout{5'000};
    std::chrono::milliseconds handshakeTimeout{10'000};
    std::chrono::milliseconds requestTimeout{30'000};
    std::chrono::milliseconds idleTimeout{60'000};
    std::chrono::milliseconds writeTimeout{30'000};
};
