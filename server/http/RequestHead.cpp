/*
 * Sets a parser's size limits and copies what it parsed into the request's own strings, which stay
 * valid after the parser is gone.
 */
#include "RequestHead.h"

#include <string>

namespace http = boost::beast::http;

void RequestHead::limit(Parser& parser, const HttpOptions& options) {
    parser.header_limit(kHeaderLimit);
    parser.body_limit(std::uint64_t(options.maxBodyBytes));
}

// A header the client did not send becomes an empty string, just like one sent empty.
void RequestHead::read(const Parser& parser, HttpRequest& request) {
    const auto& header = parser.get();
    request.method = std::string(header.method_string());
    request.target = std::string(header.target());
    request.authorization = std::string(header[http::field::authorization]);
    request.contentType = std::string(header[http::field::content_type]);
    request.contentEncoding = std::string(header[http::field::content_encoding]);
    request.callTimeout = std::string(header["X-Call-Timeout"]);
    request.idempotencyKey = std::string(header["Idempotency-Key"]);
}
