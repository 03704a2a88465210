#pragma once

#include "HttpExchange.h"
#include "HttpOptions.h"

#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>
#include <cstdint>

// How every connection reads a request: the parser with the server's limits, and what of the
// parsed header the handler is given.
namespace RequestHead {

using Parser = boost::beast::http::request_parser<boost::beast::http::string_body>;

constexpr std::uint32_t kHeaderLimit = 16 * 1024;

// Sets the header and body limits of a fresh parser.
void limit(Parser& parser, const HttpOptions& options);
// Copies method, target and the headers the handler reads from a parsed header into request.
void read(const Parser& parser, HttpRequest& request);

}  // namespace RequestHead
