/*
 * Holds a newly accepted connection until its first bytes can be read, and only then passes it to
 * serveHttpConnection(). A read wait and a timer run side by side, and stop() can end the wait
 * from outside; done_ lets the first of these win and turns the others into no-ops. The pending
 * handlers own the object through shared_from_this(), so it lives until both have run.
 */
#include "HttpArrival.h"

#include "HttpHandler.h"

#include <algorithm>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <memory>

namespace net = boost::asio;
using tcp = net::ip::tcp;

namespace {

class HttpArrival final : public HttpConnectionBase,
                          public std::enable_shared_from_this<HttpArrival> {
public:
    HttpArrival(tcp::socket&& socket, HttpConnectionContext& context, HttpConnectionSlot&& slot)
        : context_(context),
          socket_(std::move(socket)),
          timer_(socket_.get_executor()),
          slot_(std::move(slot)),
          accepted_(std::chrono::steady_clock::now()) {}

    ~HttpArrival() override { context_.connections.remove(this); }

    // Kept apart from the constructor because weak_from_this() and shared_from_this() work only
    // once a shared_ptr owns the object.
    void start() {
        context_.connections.add(this, weak_from_this());
        const HttpOptions& o = context_.options;
        // Counted from the accept, not from this call. Over TLS the shorter limit applies: with 10
        // s for headers and 5 s for the handshake, the wait ends after 5 s.
        timer_.expires_at(accepted_ + (context_.tls ? std::min(o.headerTimeout, o.handshakeTimeout)
                                                    : o.headerTimeout));
        timer_.async_wait([self = shared_from_this()](boost::system::error_code ec) {
            if (!ec)
                self->expired();
        });
        socket_.async_wait(
            tcp::socket::wait_read,
            [self = shared_from_this()](boost::system::error_code ec) { self->readable(ec); });
    }

    void stop() override {
        // Posted, so that end() runs on the socket's executor like the other handlers and not
        // inside the caller.
        net::post(socket_.get_executor(), [self = shared_from_this()] { self->end(); });
    }

private:
    void readable(boost::system::error_code ec) {
        if (done_)
            return;
        // Set before the socket is moved away: a timer handler already queued is not stopped by
        // cancel() and must find done_ true.
        done_ = true;
        timer_.cancel();
        if (ec)
            return close();
        context_.connections.remove(this);
        serveHttpConnection(std::move(socket_), context_, std::move(slot_), accepted_);
    }

    void expired() {
        if (done_)
            return;
        boost::system::error_code ec;
        // Read before end() closes the socket, which has no remote endpoint afterwards. If the
        // peer is already gone, the address is reported as empty.
        const auto remote = socket_.remote_endpoint(ec);
        context_.handler.refused(
            context_.tls ? HttpRefusal::HandshakeTimeout : HttpRefusal::HeaderTimeout,
            ec ? std::string() : remote.address().to_string(), nullptr);
        end();
    }

    void end() {
        if (done_)
            return;
        done_ = true;
        timer_.cancel();
        close();
    }

    // Errors are ignored, since the peer may have disconnected first. Closing also completes a
    // pending read wait, which releases its hold on the object.
    void close() {
        boost::system::error_code ignored;
        socket_.shutdown(tcp::socket::shutdown_both, ignored);
        socket_.close(ignored);
    }

    HttpConnectionContext& context_;
    // Declared before timer_, whose initialiser takes the executor from this member.
    tcp::socket socket_;
    net::steady_timer timer_;
    HttpConnectionSlot slot_;
    std::chrono::steady_clock::time_point accepted_;
    bool done_ = false;
};

}  // namespace

// The local shared_ptr is gone after this line; from then on the handlers set up by start() keep
// the object alive.
void awaitFirstBytes(tcp::socket socket, HttpConnectionContext& context, HttpConnectionSlot slot) {
    std::make_shared<HttpArrival>(std::move(socket), context, std::move(slot))->start();
}
