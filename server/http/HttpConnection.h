#pragma once

#include "HttpConnections.h"
#include "HttpOptions.h"
#include "WorkerPool.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <chrono>

class HttpHandler;

// What every connection of one server shares.
struct HttpConnectionContext {
    HttpHandler& handler;
    const HttpOptions& options;
    WorkerPool& workers;
    WorkerPool& urgent;  // for HttpHandler::urgent requests
    HttpConnections& connections;
    boost::asio::ssl::context* tls;  // null: plain HTTP
};

// Serves one accepted socket whose first bytes have arrived (or whose client has left) until it
// closes; slot is its place under the caps, given back when the connection ends. The TLS
// handshake, on the TLS port, must end within the handshake deadline from accepted.
void serveHttpConnection(boost::asio::ip::tcp::socket socket, HttpConnectionContext& context,
                         HttpConnectionSlot slot, std::chrono::steady_clock::time_point accepted);
