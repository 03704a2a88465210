/*
 * Runs one HTTP exchange at a time on a kept-alive client and turns each way it can end into an
 * Answer. exchange sets the timeouts and builds the request, then sends it under RunBlocking while
 * two callbacks check the size and pass the body to a decoder or a string. What the callbacks and
 * the deadline noted is sorted out once the wait is over. open must come before exchange, which
 * reopens the connection from the stored address after a failure.
 */
#include "ServerTransport.h"

#include "BlockingCall.h"

// Answers are read from the socket in pieces of this size (the library's default is 4 KiB): a
// large answer then takes a sixteenth of the waits and reads, each a system call or two.
#define CPPHTTPLIB_RECV_BUFSIZ size_t(64u * 1024u)
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <mutex>

// Defined here so that the header needs no httplib. A null http means closed; close() leaves the
// other fields as they were.
struct ServerTransport::Client {
    std::unique_ptr<httplib::Client> http;
    // What it was opened with, to open it again.
    QString address;
    bool tls = false;
    QString caFile;
};

namespace {

// Writing to a socket that the server closed raises SIGPIPE, whose default ends the program;
// a desktop application must get an error instead.
void ignoreBrokenPipes() {
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction current {};
        // Only the default action is replaced, so a handler the program installed for itself stays
        // in force.
        if (sigaction(SIGPIPE, nullptr, &current) == 0 && current.sa_handler == SIG_DFL)
            std::signal(SIGPIPE, SIG_IGN);
    });
}

QString reason(httplib::Error error) {
    switch (error) {
        case httplib::Error::Connection:
            return QStringLiteral("conexão recusada ou servidor fora do ar");
        case httplib::Error::ConnectionTimeout:
            return QStringLiteral("tempo de conexão esgotado");
        case httplib::Error::Read:
            return QStringLiteral("o servidor não respondeu a tempo ou interrompeu a conexão");
        case httplib::Error::Write:
            return QStringLiteral("a conexão foi interrompida durante o envio");
        case httplib::Error::SSLConnection:
            return QStringLiteral("falha ao estabelecer a conexão segura");
        case httplib::Error::SSLServerVerification:
            return QStringLiteral("o certificado do servidor não foi reconhecido");
        case httplib::Error::SSLLoadingCerts:
            return QStringLiteral("não foi possível carregar os certificados");
        default:
            // The library's own name for the error goes into the text, so that the rarer kinds can
            // still be told apart.
            return QStringLiteral("falha de comunicação (%1)")
                .arg(QString::fromStdString(httplib::to_string(error)));
    }
}

// Splits milliseconds into the seconds and microseconds the library takes: 1500 becomes 1 and
// 500000. Zero or negative values are raised to 1 ms.
void setTimeout(httplib::Client& http, void (httplib::Client::*set)(time_t, time_t), long long ms) {
    ms = std::max(1LL, ms);
    (http.*set)(time_t(ms / 1000), time_t((ms % 1000) * 1000));
}

// Shows a decimal only when the size is not a whole number of mebibytes: 1572864 gives "1,5" and
// 268435456 gives "256".
QString mebibytes(long long bytes) {
    return QString::number(double(bytes) / (1024.0 * 1024.0), 'f', bytes % (1024 * 1024) ? 1 : 0)
        .replace(u'.', u',');
}

QString failureOf(ServerTransport::Answer::Cut cut, httplib::Error error, int deadlineMs,
                  long long maxAnswerBytes) {
    using Cut = ServerTransport::Answer::Cut;
    // The cut is looked at before the library's error, because an exchange ended from this side
    // also comes back as an error, which would hide the real cause.
    switch (cut) {
        case Cut::Deadline:
            return QStringLiteral("o servidor não respondeu a tempo (limite de %1 s)")
                .arg(QString::number(double(deadlineMs) / 1000.0).replace(u'.', u','));
        case Cut::TooLarge:
            return QStringLiteral("a resposta excede o limite de %1 MiB")
                .arg(mebibytes(maxAnswerBytes));
        case Cut::ByCaller:
            return QStringLiteral("a leitura da resposta foi interrompida");
        case Cut::None:
            break;
    }
    return reason(error);
}

}  // namespace

ServerTransport::ServerTransport() : client_(std::make_unique<Client>()) {
    ignoreBrokenPipes();
}

// Defaulted here, where Client is complete, as the unique_ptr needs to delete it.
ServerTransport::~ServerTransport() = default;

void ServerTransport::open(const QString& address, bool tls, const QString& caFile) {
    const QString scheme = tls ? QStringLiteral("https://") : QStringLiteral("http://");
    auto http = std::make_unique<httplib::Client>((scheme + address).toStdString());
    http->set_keep_alive(true);
    http->set_tcp_nodelay(true);
    if (tls) {
        http->enable_server_certificate_verification(true);
        if (!caFile.isEmpty())
            http->set_ca_cert_path(caFile.toLocal8Bit().toStdString());
    }
    // The old client is replaced only after the new one is fully set up.
    client_->http = std::move(http);
    client_->address = address;
    client_->tls = tls;
    client_->caFile = caFile;
}

void ServerTransport::close() {
    client_->http.reset();
}

bool ServerTransport::isOpen() const {
    return bool(client_->http);
}

ServerTransport::Answer ServerTransport::exchange(Request request, const Limits& limits) {
    using Clock = std::chrono::steady_clock;
    const int deadlineMs = request.deadlineMs;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(deadlineMs);
    httplib::Client& http = *client_->http;
    // Each wait on the socket is bounded too, so that a job ends even if the cut below missed.
    setTimeout(http, &httplib::Client::set_connection_timeout,
               std::min(limits.connectTimeoutMs, deadlineMs));
    setTimeout(http, &httplib::Client::set_read_timeout, deadlineMs);
    setTimeout(http, &httplib::Client::set_write_timeout, deadlineMs);

    Answer answer;
    // answer.cut is written by the callbacks during the send, so the deadline is noted in a flag
    // of its own and merged after RunBlocking returns.
    std::atomic<bool> pastDeadline{false};
    const long long limit = limits.maxAnswerBytes;
    const bool streamed = request.streamed;
    const auto piece = streamed ? limits.onPiece : nullptr;

    httplib::Request http_request;
    http_request.method = request.verb;
    http_request.path = std::move(request.path);
    if (!request.bearer.isEmpty())
        http_request.set_header("Authorization", "Bearer " + request.bearer.toStdString());
    // How long this client waits: the server ends the call's work before then, so that a call
    // given up on here is never applied there afterwards.
    http_request.set_header("X-Call-Timeout", std::to_string(deadlineMs));
    if (!request.requestKey.empty())
        http_request.set_header("Idempotency-Key", request.requestKey);
    if (!request.body.empty()) {
        http_request.body = std::move(request.body);
        http_request.set_header("Content-Type", "application/json");
    }
    size_t received = 0;
    // Runs when the head has arrived and before the body; returning false ends the exchange
    // without reading the rest.
    http_request.response_handler = [&](const httplib::Response& head) {
        size_t expected = 0;
        if (head.has_header("Content-Length")) {
            const std::string length = head.get_header_value("Content-Length");
            // A length of more than 18 digits is refused unparsed, since stoll throws beyond the
            // range of long long, which any 18-digit number fits. The leading 0 makes an empty
            // value read as 0 instead of throwing.
            if (length.size() > 18 || std::stoll("0" + length) > limit) {
                answer.cut = Answer::Cut::TooLarge;
                return false;
            }
            expected = size_t(std::stoll("0" + length));
        }
        // Error statuses of a streamed call are collected as plain text in body, so a caller must
        // look at decoder before using it.
        if (streamed && head.status == 200)
            answer.decoder = std::make_unique<PacketCodec::AnswerDecoder>(limits.rows, expected);
        else
            answer.body.reserve(expected + PacketCodec::kDecodePadding);
        return true;
    };
    http_request.content_receiver = [&](const char* data, size_t size, uint64_t, uint64_t) {
        // Counted here as well, because an answer without Content-Length passes the check on the
        // head. The test precedes the append: with a limit of 100 and 90 received, a piece of 20
        // ends the exchange and is not stored.
        if (received + size > size_t(limit)) {
            answer.cut = Answer::Cut::TooLarge;
            return false;
        }
        received += size;
        if (answer.decoder)
            answer.decoder->feed(std::string_view(data, size));
        else
            answer.body.append(data, size);
        // The piece is already decoded or stored when onPiece sees it.
        if (piece && !piece(std::string_view(data, size))) {
            answer.cut = Answer::Cut::ByCaller;
            return false;
        }
        return true;
    };

    httplib::Error error = httplib::Error::Success;
    RunBlocking(
        [&] {
            httplib::Response response;
            answer.received = http.send(http_request, response, error);
            answer.status = response.status;
        },
        [&] {
            // Set before stop(), so that the flag is already true when the interrupted send
            // returns.
            pastDeadline = true;
            http.stop();
        },
        deadline);

    // An answer completed just as the deadline struck is kept. Otherwise the deadline replaces
    // whatever cut the callbacks had noted.
    if (pastDeadline && !answer.received)
        answer.cut = Answer::Cut::Deadline;
    if (!answer.received || answer.cut != Answer::Cut::None) {
        answer.received = false;
        // A failed read or write does not count as unreached, since the server may already have
        // begun the call by then.
        answer.unreached =
            answer.cut == Answer::Cut::None &&
            (error == httplib::Error::Connection || error == httplib::Error::ConnectionTimeout);
        answer.failure = failureOf(answer.cut, error, deadlineMs, limit);
        // Partial content is dropped so that no caller takes the beginning of an answer for the
        // whole.
        answer.body.clear();
        answer.decoder.reset();
        if (limits.rows && streamed)
            limits.rows->clear();  // what a view showed of this answer is not the call's
        // The connection may hold the rest of an answer: the next exchange starts on a new one.
        open(QString(client_->address), client_->tls, QString(client_->caFile));
    }
    return answer;
}
