// The HTTP request parser as a connection runs it, up to the endpoint: bytes from a client are
// read request by request (kept alive, one after the other), each header goes to the endpoint's
// admission and each admitted request is served; nothing of it may crash.
#include "CsosnEndpoint.h"
#include "FuzzStore.h"
#include "RequestHead.h"

#include <boost/asio/buffer.hpp>
#include <boost/beast/http/error.hpp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace http = boost::beast::http;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static CsosnEndpoint endpoint(fuzzStore(), Authenticator::Settings{});
    static const HttpOptions options;
    const char* at = reinterpret_cast<const char*>(data);
    const char* const end = at + size;
    while (at < end) {
        RequestHead::Parser parser;
        RequestHead::limit(parser, options);
        parser.eager(true);
        boost::beast::error_code ec;
        HttpRequest request;
        request.peer = "127.0.0.1";
        bool admitted = false;
        while (at < end && !parser.is_done()) {
            const size_t used = parser.put(boost::asio::buffer(at, size_t(end - at)), ec);
            at += used;
            if (ec == http::error::need_more && used == 0)
                break;  // the rest of the input is not enough for the next step
            if (ec && ec != http::error::need_more)
                return 0;  // refused as malformed or too large: the connection ends
            if (parser.is_header_done() && !admitted) {
                admitted = true;
                RequestHead::read(parser, request);
                if (endpoint.admit(request))
                    return 0;  // refused before the body: the connection ends
            }
        }
        if (!parser.is_done())
            return 0;  // the client stopped in the middle of a request
        request.body = std::move(parser.get().body());
        const HttpResponse response = endpoint.serve(request, nullptr);
        if (response.status < 200 || response.status > 599) {
            std::fprintf(stderr, "status %d\n", response.status);
            std::abort();
        }
        if (!parser.get().keep_alive())
            return 0;
    }
    return 0;
}
