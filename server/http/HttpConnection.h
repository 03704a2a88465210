#pragma once

#include "HttpOptions.h"
#include "WorkerPool.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <functional>
#include <memory>
#include <mutex>
#include <unordered_map>

class HttpHandler;

// A connection that the server can close when it stops.
class HttpConnectionBase {
public:
    virtual ~HttpConnectionBase() = default;
    // Closes the connection at once unless a call is in progress, which is answered first.
    virtual void stop() = 0;
};

// The open connections of a server: counted against the cap, and closed together at stop.
class HttpConnections {
public:
    // False when maxConnections are open already; the caller refuses the connection.
    bool reserve(int maxConnections);
    void release();  // a reservation that never became a connection, or a closed one
    void add(HttpConnectionBase* key, std::weak_ptr<HttpConnectionBase> connection);
    void remove(HttpConnectionBase* key);
    void stopAll();

    // Told the new count whenever it changes (the handler's metrics); set before serving.
    std::function<void(int open)> onChange;

private:
    mutable std::mutex mutex_;
    int open_ = 0;
    std::unordered_map<HttpConnectionBase*, std::weak_ptr<HttpConnectionBase>> connections_;
};

// What every connection of one server shares.
struct HttpConnectionContext {
    HttpHandler& handler;
    const HttpOptions& options;
    WorkerPool& workers;
    WorkerPool& urgent;  // for HttpHandler::urgent requests
    HttpConnections& connections;
    boost::asio::ssl::context* tls;  // null: plain HTTP
};

// Serves one accepted socket until it closes. The socket's slot in context.connections was
// reserved by the caller and is released when the connection ends.
void serveHttpConnection(boost::asio::ip::tcp::socket socket, HttpConnectionContext& context);
