#pragma once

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
    std::string body;             // empty until the body was read
    // Who the access check recognised; empty until then. Set by the endpoint's admission.
    std::string principal;
};

struct HttpResponse {
    int status = 200;
    std::string contentType = "application/json; charset=utf-8";
    std::string body;  // no body at all for 204
    std::vector<std::pair<std::string, std::string>> headers;
};

// Why the HTTP layer refused a connection or request before any endpoint saw it.
enum class HttpRefusal {
    TooManyConnections,  // past the cap on open connections
    HandshakeTimeout,    // TLS handshake not finished in time
    HandshakeFailed,
    RequestTimeout,  // header and body not received in time
    BodyTooLarge,
    HeaderTooLarge,
    Malformed,  // not HTTP/1.x
};
