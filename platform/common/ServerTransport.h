#pragma once

#include "ArrivingRows.h"
#include "PacketCodec.h"

#include <QByteArray>
#include <QString>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

// The HTTP(S) exchanges with one application server: a kept-alive connection, and one request
// at a time whose whole exchange (connect, send, the full answer) ends by its deadline. The
// exchange runs on a worker thread while the caller's thread waits in RunBlocking. It knows
// nothing of JSON-RPC beyond decoding a call's answer as it arrives.
class ServerTransport {
public:
    // What one exchange brought back.
    struct Answer {
        enum class Cut { None, Deadline, TooLarge, ByCaller };
        bool received = false;   // a complete HTTP response
        bool unreached = false;  // not received: the connection itself was refused or timed out
        Cut cut = Cut::None;
        int status = 0;
        std::string body;  // of answers not decoded as they arrive
        // A call's answer with status 200, decoded as it arrives.
        std::unique_ptr<PacketCodec::AnswerDecoder> decoder;
        QString failure;  // not received: why, in the user's words
    };

    struct Request {
        const char* verb;
        std::string path;
        std::string body;   // JSON; none when empty
        QByteArray bearer;  // sent as "Authorization: Bearer" (none when empty)
        int deadlineMs;
        // A call's answer: decoded as it arrives into rows, each piece shown to onPiece.
        bool streamed;
        // Sent as Idempotency-Key (none when empty): the server applies a repeat of the same
        // write once.
        std::string requestKey = {};
    };

    struct Limits {
        int connectTimeoutMs;
        long long maxAnswerBytes;
        // For a streamed answer: each piece as it arrives (false ends the exchange), and where
        // its rows are published (none when empty).
        std::function<bool(std::string_view piece)> onPiece;
        std::shared_ptr<ArrivingRows> rows;
    };

    ServerTransport();
    ~ServerTransport();
    ServerTransport(const ServerTransport&) = delete;
    ServerTransport& operator=(const ServerTransport&) = delete;

    // A new connection to "HOST:PORT"; tls: HTTPS, verifying the server's certificate against
    // caFile (empty: the system's store).
    void open(const QString& address, bool tls, const QString& caFile);
    void close();
    bool isOpen() const;

    // Raises nothing: a failure is an answer not received. After one the next exchange starts
    // on a new connection (the old one may hold the rest of an answer).
    Answer exchange(Request request, const Limits& limits);

private:
    struct Client;
    std::unique_ptr<Client> client_;
};
