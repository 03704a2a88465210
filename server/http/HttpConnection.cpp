#include "HttpConnection.h"

#include "HttpHandler.h"
#include "RequestHead.h"

#include <algorithm>
#include <atomic>
#include <boost/asio/bind_executor.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <condition_variable>
#include <deque>
#include <optional>
#include <sstream>

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;

namespace {

// After refusing a body that is still arriving, the rest is read and dropped for a while so
// that the client sees the answer instead of a reset connection.
constexpr auto kDrainTime = std::chrono::seconds(2);
constexpr size_t kDrainBytes = size_t(16) << 20;
// A streamed answer waits for the client once this much of it is queued or being written.
constexpr size_t kStreamQueueBytes = size_t(1) << 20;
// An answer up to this size is written by the worker that made it (see answerFromWorker).
constexpr size_t kAnswerFromWorkerBytes = 64 * 1024;

template <typename Stream>
class HttpConnection final : public HttpConnectionBase,
                             public std::enable_shared_from_this<HttpConnection<Stream>> {
public:
    static constexpr bool kTls = !std::is_same_v<Stream, beast::tcp_stream>;
    using Clock = std::chrono::steady_clock;

    HttpConnection(tcp::socket&& socket, HttpConnectionContext& context, HttpConnectionSlot&& slot,
                   Clock::time_point accepted)
        : context_(context),
          slot_(std::move(slot)),
          stream_(makeStream(std::move(socket), context)),
          accepted_(accepted) {
        beast::error_code ec;
        const auto endpoint = beast::get_lowest_layer(stream_).socket().remote_endpoint(ec);
        if (!ec)
            peer_ = endpoint.address().to_string();
    }

    ~HttpConnection() override { context_.connections.remove(this); }

    void start() {
        context_.connections.add(this, this->weak_from_this());
        net::dispatch(stream_.get_executor(), [self = this->shared_from_this()] {
            // The first bytes are there already (HttpArrival).
            if constexpr (kTls)
                self->handshake();
            else
                self->readHeader();
        });
    }

    void stop() override {
        net::post(stream_.get_executor(), [self = this->shared_from_this()] {
            self->stopping_ = true;
            if (!self->busy_)
                self->closeNow();
        });
    }

private:
    static Stream makeStream(tcp::socket&& socket, HttpConnectionContext& context) {
        if constexpr (kTls)
            return Stream(beast::tcp_stream(std::move(socket)), *context.tls);
        else
            return Stream(std::move(socket));
    }

    auto& lowest() { return beast::get_lowest_layer(stream_); }

    void handshake() {
        lowest().expires_at(accepted_ + context_.options.handshakeTimeout);
        if constexpr (kTls)
            stream_.async_handshake(
                net::ssl::stream_base::server,
                [self = this->shared_from_this()](beast::error_code ec) {
                    if (ec) {
                        self->refuseSilently(ec == beast::error::timeout
                                                 ? HttpRefusal::HandshakeTimeout
                                                 : HttpRefusal::HandshakeFailed);
                        return;
                    }
                    self->waitForRequest();
                });
    }

    // Between requests only the idle deadline runs (before the first request of a TLS
    // connection, the header deadline: it has sent nothing useful yet); the request's own
    // deadlines start with its first byte.
    void waitForRequest() {
        if (stopping_)
            return closeNow();
        if (buffer_.size() > 0)
            return readHeader();
        lowest().expires_after(requests_ == 0 ? context_.options.headerTimeout
                                              : context_.options.idleTimeout);
        stream_.async_read_some(buffer_.prepare(4096), [self = this->shared_from_this()](
                                                           beast::error_code ec, size_t n) {
            if (ec)
                return self->closeNow();  // idle deadline, the client left, or stop
            self->buffer_.commit(n);
            self->readHeader();
        });
    }

    void readHeader() {
        parser_.emplace();
        RequestHead::limit(*parser_, context_.options);
        request_ = HttpRequest{};
        request_.peer = peer_;
        ++requests_;
        // The header must arrive within the header deadline, which a client can have no reason
        // to need long; the body within what is left of the request's deadline.
        requestStart_ = Clock::now();
        lowest().expires_after(
            std::min(context_.options.headerTimeout, context_.options.requestTimeout));
        http::async_read_header(stream_, buffer_, *parser_,
                                [self = this->shared_from_this()](beast::error_code ec, size_t) {
                                    self->onHeader(ec);
                                });
    }

    void onHeader(beast::error_code ec) {
        if (ec)
            return readFailed(ec, false);
        lowest().expires_at(requestStart_ + context_.options.requestTimeout);
        const auto& header = parser_->get();
        RequestHead::read(*parser_, request_);
        request_.received = std::chrono::steady_clock::now();
        keepAlive_ = header.keep_alive();
        if (std::optional<HttpResponse> refusal = context_.handler.admit(request_)) {
            // The body is not read: the connection cannot carry another request after it.
            if (!parser_->is_done())
                keepAlive_ = false;
            return respond(std::move(*refusal), !keepAlive_);
        }
        if (parser_->is_done())
            return runCall();
        if (beast::iequals(header[http::field::expect], "100-continue")) {
            auto proceed = std::make_shared<http::response<http::empty_body>>(
                http::status::continue_, header.version());
            return http::async_write(
                stream_, *proceed,
                [self = this->shared_from_this(), proceed](beast::error_code writeError, size_t) {
                    if (writeError)
                        return self->closeNow();
                    self->readBody();
                });
        }
        readBody();
    }

    void readBody() {
        http::async_read(stream_, buffer_, *parser_,
                         [self = this->shared_from_this()](beast::error_code ec, size_t) {
                             if (ec)
                                 return self->readFailed(ec, true);
                             self->runCall();
                         });
    }

    void readFailed(beast::error_code ec, bool headerKnown) {
        const HttpRequest* request = headerKnown ? &request_ : nullptr;
        if (ec == http::error::body_limit)
            return refuse(HttpRefusal::BodyTooLarge, request);
        if (ec == http::error::header_limit)
            return refuse(HttpRefusal::HeaderTooLarge, request);
        if (ec == beast::error::timeout) {
            context_.handler.refused(
                headerKnown ? HttpRefusal::RequestTimeout : HttpRefusal::HeaderTimeout, peer_,
                request);
            return closeNow();
        }
        if (ec == http::error::end_of_stream || ec == net::error::eof ||
            ec == net::error::operation_aborted || ec == net::error::connection_reset ||
            ec == net::ssl::error::stream_truncated)
            return closeNow();  // the client left (or the server stops)
        refuse(HttpRefusal::Malformed, request);
    }

    // A refusal answered to the client; the connection closes after it.
    void refuse(HttpRefusal cause, const HttpRequest* request) {
        respond(context_.handler.refused(cause, peer_, request), true);
    }

    void refuseSilently(HttpRefusal cause) {
        context_.handler.refused(cause, peer_, nullptr);
        closeNow();
    }

    // The call blocks on the database: it runs on a worker, and its answer comes back to this
    // connection's strand. The work guard keeps the I/O threads serving until it does.
    void runCall() {
        busy_ = true;
        request_.body = std::move(parser_->get().body());
        version_ = parser_->get().version();
        streamed_.emplace();
        WorkerPool& pool = context_.handler.urgent(request_) ? context_.urgent : context_.workers;
        const bool posted = pool.post([self = this->shared_from_this(),
                                       guard = net::make_work_guard(stream_.get_executor())] {
            Streamer streamer(*self);
            HttpResponse response = self->context_.handler.serve(
                self->request_, self->version_ >= 11 ? &streamer : nullptr);
            if (streamer.started)
                return self->endStream(std::move(response));
            if constexpr (!kTls)
                if (response.body.size() <= kAnswerFromWorkerBytes)
                    return self->answerFromWorker(std::move(response));
            net::post(self->stream_.get_executor(),
                      [self, response = std::move(response)]() mutable {
                          self->busy_ = false;
                          self->respond(std::move(response), !self->keepAlive_);
                      });
        });
        if (!posted) {
            // Answered at once: a client waiting behind every queued call would learn nothing.
            busy_ = false;
            respond(context_.handler.refused(HttpRefusal::Busy, peer_, &request_), !keepAlive_);
        }
    }

    // What the worker that streams an answer and this connection's strand share.
    struct StreamState {
        std::mutex mutex;
        std::condition_variable taken;   // queued bytes went out, or the answer cannot go on
        std::deque<std::string> pieces;  // not yet handed to a write
        size_t queued = 0;               // bytes in pieces and in the write in progress
        bool pumping = false;            // a pump is posted or a write is in progress
        bool gone = false;               // the connection can take no more
        bool finished = false;           // serve() returned: pieces holds the last one
        bool cut = false;                // ... and the answer failed: it must not end properly
        bool headerSent = false;         // strand only
        Clock::time_point deadline;
        HttpResponse head;  // status and headers, body unused
    };

    // The worker's side of a streamed answer.
    class Streamer final : public HttpAnswerStream {
    public:
        explicit Streamer(HttpConnection& connection) : connection_(connection) {}
        bool write(const HttpResponse& head, std::string&& piece) override {
            StreamState& s = *connection_.streamed_;
            std::unique_lock lock(s.mutex);
            if (!started) {
                started = true;
                s.head = head;
                s.head.body.clear();
                s.deadline = Clock::now() + connection_.context_.options.writeTimeout;
            }
            // A client that does not take the answer holds this worker until the deadline at
            // most; the write in progress fails on the same deadline and closes the connection.
            if (!s.taken.wait_until(lock, s.deadline,
                                    [&] { return s.gone || s.queued < kStreamQueueBytes; }))
                s.gone = true;
            if (s.gone)
                return false;
            s.queued += piece.size();
            s.pieces.push_back(std::move(piece));
            connection_.schedulePump(lock);
            return true;
        }
        bool started = false;

    private:
        HttpConnection& connection_;
    };

    // On the worker, under the lock: makes sure a pump will take what was queued.
    void schedulePump(std::unique_lock<std::mutex>& lock) {
        StreamState& s = *streamed_;
        if (s.pumping)
            return;
        s.pumping = true;
        lock.unlock();
        net::post(stream_.get_executor(), [self = this->shared_from_this()] { self->pump(); });
    }

    // On the worker, after serve() returned an answer that it began streaming.
    void endStream(HttpResponse&& response) {
        StreamState& s = *streamed_;
        std::unique_lock lock(s.mutex);
        s.finished = true;
        s.cut = response.cut;
        if (!s.cut && !response.body.empty()) {
            s.queued += response.body.size();
            s.pieces.push_back(std::move(response.body));
        }
        schedulePump(lock);
    }

    // On the strand: writes what is queued, each piece as a chunk, the header before the first
    // and the last chunk after the last piece once serve() returned without a cut.
    void pump() {
        StreamState& s = *streamed_;
        bool last = false;
        {
            std::lock_guard lock(s.mutex);
            if (s.gone || (s.finished && s.cut)) {
                // Ended without the last chunk; the worker's end, if still to come, pumps again.
                s.gone = true;
                s.pumping = false;
                s.taken.notify_all();
                if (s.finished)
                    busy_ = false;
                return closeNow();
            }
            if (s.pieces.empty() && !s.finished) {
                s.pumping = false;
                return;
            }
            sending_.clear();
            while (!s.pieces.empty()) {
                sending_.push_back(std::move(s.pieces.front()));
                s.pieces.pop_front();
            }
            last = s.finished;
        }
        const bool close = !keepAlive_ || stopping_;
        chunkLines_.clear();
        chunkLines_.reserve(sending_.size() + 1);
        std::vector<net::const_buffer> buffers;
        size_t bytes = 0;
        if (!s.headerSent) {
            s.headerSent = true;
            http::response<http::empty_body> head(http::status(s.head.status), version_);
            head.set(http::field::server, "csosn-server");
            head.set(http::field::content_type, s.head.contentType);
            for (const auto& [name, value] : s.head.headers) head.set(name, value);
            head.keep_alive(!close);
            head.chunked(true);
            std::ostringstream text;
            text << head.base();
            chunkLines_.push_back(text.str());
            buffers.push_back(net::buffer(chunkLines_.back()));
        }
        static constexpr char kCrlf[] = "\r\n";
        for (const std::string& piece : sending_) {
            if (piece.empty())
                continue;  // an empty chunk would end the answer
            char size[24];
            const int n = std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
            chunkLines_.emplace_back(size, size_t(n));
            buffers.push_back(net::buffer(chunkLines_.back()));
            buffers.push_back(net::buffer(piece));
            buffers.push_back(net::buffer(kCrlf, 2));
            bytes += piece.size();
        }
        if (last) {
            static constexpr char kLastChunk[] = "0\r\n\r\n";
            buffers.push_back(net::buffer(kLastChunk, 5));
        }
        lowest().expires_at(s.deadline);
        net::async_write(
            stream_, buffers,
            [self = this->shared_from_this(), bytes, last, close](beast::error_code ec, size_t) {
                self->written(ec, bytes, last, close);
            });
    }

    void written(beast::error_code ec, size_t bytes, bool last, bool close) {
        StreamState& s = *streamed_;
        sending_.clear();
        {
            std::lock_guard lock(s.mutex);
            s.queued -= bytes;
            if (ec)
                s.gone = true;
            s.taken.notify_all();
            if (ec || last) {
                s.pumping = false;
                if (!s.finished)
                    return closeNow();  // the worker still runs: its end pumps again
                busy_ = false;
            }
        }
        if (ec)
            return closeNow();
        if (last)
            return close || stopping_ ? closeAfterAnswer() : waitForRequest();
        pump();
    }

    // On the worker, for a small answer on a plain connection: the worker writes it to the
    // socket itself, which nothing else touches while the call runs (no read is pending and
    // the strand leaves a busy connection alone), so that the client does not wait for an I/O
    // thread to wake up. The socket does not block: what it does not take at once is written
    // from the strand, which then goes on with the connection as after any answer.
    void answerFromWorker(HttpResponse&& answer) {
        const bool close = !keepAlive_ || stopping_;
        auto wire = std::make_shared<std::string>();
        {
            std::ostringstream text;
            text << message(std::move(answer), close);
            *wire = std::move(text).str();
        }
        auto& socket = lowest().socket();
        beast::error_code ec;
        size_t sent = 0;
        if (!socket.non_blocking())
            socket.non_blocking(true, ec);
        if (!ec)
            sent = socket.write_some(net::buffer(*wire), ec);
        if (ec == net::error::would_block || ec == net::error::try_again)
            ec = {};
        net::post(stream_.get_executor(), [self = this->shared_from_this(), wire, sent, ec, close] {
            self->busy_ = false;
            if (ec)
                return self->closeNow();
            if (sent == wire->size())
                return self->answered(close || self->stopping_);
            // Through the stream, not its socket: the stream's deadline ends a stalled write.
            self->lowest().expires_after(self->context_.options.writeTimeout);
            net::async_write(self->lowest(), net::buffer(*wire) + sent,
                             [self, wire, close](beast::error_code writeError, size_t) {
                                 if (writeError)
                                     return self->closeNow();
                                 self->answered(close || self->stopping_);
                             });
        });
    }

    http::response<http::string_body> message(HttpResponse&& answer, bool close) const {
        const unsigned version =
            parser_ && parser_->is_header_done() ? parser_->get().version() : 11;
        http::response<http::string_body> m(http::status(answer.status), version);
        m.set(http::field::server, "csosn-server");
        if (answer.status != 204)
            m.set(http::field::content_type, answer.contentType);
        for (const auto& [name, value] : answer.headers) m.set(name, value);
        m.body() = std::move(answer.body);
        m.keep_alive(!close);
        m.prepare_payload();
        // The answer to HEAD is the header of the answer to GET, its length included.
        if (request_.method == "HEAD")
            m.body().clear();
        return m;
    }

    void respond(HttpResponse&& answer, bool close) {
        close = close || stopping_;
        response_.emplace(message(std::move(answer), close));
        lowest().expires_after(context_.options.writeTimeout);
        http::async_write(stream_, *response_,
                          [self = this->shared_from_this(), close](beast::error_code ec, size_t) {
                              self->response_.reset();
                              if (ec)
                                  return self->closeNow();
                              self->answered(close);
                          });
    }

    // After an answer went out whole: the next request, or the end of the connection.
    void answered(bool close) {
        if (close)
            return closeAfterAnswer();
        waitForRequest();
    }

    // Ends the sending side, then reads and drops what the client still sends for a moment,
    // so that the answer is not lost to a reset.
    void closeAfterAnswer() {
        beast::error_code ignored;
        if (!stopping_ && !parser_->is_done()) {
            lowest().socket().shutdown(tcp::socket::shutdown_send, ignored);
            lowest().expires_after(kDrainTime);
            drain();
            return;
        }
        closeNow();
    }

    void drain() {
        scratch_.resize(16 * 1024);
        lowest().async_read_some(net::buffer(scratch_),
                                 [self = this->shared_from_this()](beast::error_code ec, size_t n) {
                                     self->drained_ += n;
                                     if (ec || self->drained_ > kDrainBytes || self->stopping_)
                                         return self->closeNow();
                                     self->drain();
                                 });
    }

    void closeNow() {
        beast::error_code ignored;
        lowest().socket().shutdown(tcp::socket::shutdown_both, ignored);
        lowest().close();
    }

    HttpConnectionContext& context_;
    HttpConnectionSlot slot_;  // given back once the stream below is closed
    Stream stream_;
    Clock::time_point accepted_;
    Clock::time_point requestStart_;  // the first byte of the request being read
    unsigned requests_ = 0;           // requests begun on this connection
    std::string peer_;
    beast::flat_buffer buffer_;
    std::optional<RequestHead::Parser> parser_;
    std::optional<http::response<http::string_body>> response_;
    HttpRequest request_;
    unsigned version_ = 11;
    std::optional<StreamState> streamed_;  // the streamed answer of the call in progress
    std::vector<std::string> sending_;     // the pieces of the write in progress
    std::vector<std::string> chunkLines_;  // their chunk-size lines (and the header)
    std::vector<char> scratch_;
    size_t drained_ = 0;
    bool keepAlive_ = true;
    bool busy_ = false;                   // a call runs on a worker
    std::atomic<bool> stopping_ = false;  // the server stops: close after the call in progress
};

}  // namespace

void serveHttpConnection(tcp::socket socket, HttpConnectionContext& context,
                         HttpConnectionSlot slot, std::chrono::steady_clock::time_point accepted) {
    if (context.tls)
        std::make_shared<HttpConnection<beast::ssl_stream<beast::tcp_stream>>>(
            std::move(socket), context, std::move(slot), accepted)
            ->start();
    else
        std::make_shared<HttpConnection<beast::tcp_stream>>(std::move(socket), context,
                                                            std::move(slot), accepted)
            ->start();
}
