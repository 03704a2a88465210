#pragma once

#include "HttpExchange.h"

#include <optional>

// What HttpServer serves: it decides from a request's header whether its body is read at all,
// answers the request on a worker thread (never on a thread that reads sockets), and answers
// or records the refusals of the HTTP layer.
class HttpHandler {
public:
    virtual ~HttpHandler() = default;

    // On the I/O thread, right after the header: a response refuses the request before its body
    // is read (the connection is then closed unless the request had no body). May fill
    // request.principal.
    virtual std::optional<HttpResponse> admit(HttpRequest& request) = 0;
    // On a worker thread, with the body read. Must not throw. stream, where the client can take
    // a chunked answer (HTTP/1.1), lets the answer go out while it is produced; null otherwise.
    virtual HttpResponse serve(HttpRequest& request, HttpAnswerStream* stream) = 0;
    // A refusal of the HTTP layer; request is null when no header was read. The response goes
    // to the client where one can still be sent (not after timeouts nor on the TLS port before
    // the handshake).
    virtual HttpResponse refused(HttpRefusal cause, const std::string& peer,
                                 const HttpRequest* request) = 0;
    // On the I/O thread, after admit(): true for a request that must be answered while every
    // worker is busy with calls (health checks, metrics); it runs on a small pool of its own.
    virtual bool urgent(const HttpRequest& /*request*/) const { return false; }
    // Open connections changed (metrics); called from I/O threads.
    virtual void connectionsChanged(int /*open*/) {}
};
