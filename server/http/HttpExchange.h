#pragma once

#include <chrono>
#include <string>
#include <utility>
#include <vector>

// One HTTP request as the endpoint sees it, and the answer it gives. The request is known in
// two steps: its header first (the body not read yet, so that refusals cost nothing), then its
// body. The response body is handed over by move and written as it is.
struct HttpRequest {
    std::string peer;  // the client's address
    std::string method;
    std::string target;
    std::string authorization;    // the Authorization header, empty when absent
    std::string contentType;      // empty when absent
    std::string contentEncoding;  // empty when absent
    std::string callTimeout;      // X-Call-Timeout: how long the client waits (ms); empty if absent
    std::string idempotencyKey;   // Idempotency-Key, empty when absent
    std::string body;             // empty until the body was read
    // When its header had been read: the call's deadline counts from here, queueing included.
    std::chrono::steady_clock::time_point received;
    // Who the access check recognised; empty until then. Set by the endpoint's admission.
    std::string principal;
};

struct HttpResponse {
    int status = 200;
    std::string contentType = "application/json; charset=utf-8";
    std::string body;  // no body at all for 204; after a streamed start, the answer's last piece
    std::vector<std::pair<std::string, std::string>> headers;
    // A streamed answer (HttpAnswerStream) that failed after it started: the connection ends
    // without completing it, so that the client sees it cut short. Ignored when nothing was
    // streamed.
    bool cut = false;
};

// An answer sent while the worker still produces it, in chunked transfer coding: the status
// line and header go with the first piece, each piece is one chunk. The answer ends properly
// (the last chunk) only when serve() returns a response without `cut`; its body is then the
// last piece. Anything else (cut, the client gone, the write deadline past) ends the connection
// without the last chunk, so that no client takes a part for the whole.
//
// At most a bounded amount waits to be written: write() blocks while the client has not taken
// it. The whole answer must be written within the server's write deadline from its first
// piece, so that a slow or stalled reader holds a worker no longer than that.
class HttpAnswerStream {
public:
    virtual ~HttpAnswerStream() = default;
    // head: the answer's status, content type and headers (its body is not sent), read with
    // the first piece only. False when the answer cannot go on: stop producing and return.
    virtual bool write(const HttpResponse& head, std::string&& piece) = 0;
};

// Why the HTTP layer refused a connection or request before any endpoint saw it.
enum class HttpRefusal {
    TooManyConnections,  // past the cap on open connections
    TooManyFromAddress,  // past the cap on open connections of one client (connectionGroup)
    HeaderTimeout,       // nothing, or no whole header, within the header deadline
    HandshakeTimeout,    // TLS handshake not finished in time
    HandshakeFailed,
    RequestTimeout,  // header and body not received in time
    BodyTooLarge,
    HeaderTooLarge,
    Malformed,  // not HTTP/1.x
    Busy,       // every worker busy and the queue of waiting calls full
};
