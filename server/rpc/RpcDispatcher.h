#pragma once

#include "Authenticator.h"
#include "CsosnModule.h"
#include "ServerMetrics.h"

#include <QString>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

class Store;

// How large a body's work may be (RpcDispatcher).
struct RpcLimits {
    int maxBatchCalls = 1000;                  // calls of one batch
    size_t maxAnswerBytes = size_t(64) << 20;  // an answer held whole (one that cannot stream)
};

// The remote module FIS41730.rdmCSOSN as JSON-RPC 2.0: reads one request body (one request or
// a batch), runs each call with its positional parameters and writes the response body.
//
// Protocol faults get JSON-RPC errors: -32700 (not JSON), -32600 (not a request: not an object,
// no "2.0", no method, an id that is not a string, number or null, params neither list nor
// object, an empty batch), -32601 (unknown method), -32602 (named parameters, wrong parameter
// count or types, a delta that is not a delta). A call that was understood answers a result
// envelope: {"ok": true, "data": PACKET, "byref": [...]} or {"ok": false, "message": "..."}.
// A notification (a request without "id") runs and gets no answer; a batch gets an array of the
// answers to its requests, and no body at all when every one of them was a notification.
//
// Login(user, password) and Logout() need no credential. Every other call is identified by
// the request's Authorization header (Authenticator), each call of a batch on its own: without
// a caller it is refused with the error kUnauthenticated (data.login: true when the caller may
// log in; HTTP 401 when no call of the body was served); a caller whose role does not allow the
// method gets kForbidden. What a call throws is answered, counted and logged by one classifier
// (CallFailure).
//
// A batch runs its calls one after the other and its answers leave as they are written, where
// the answer may stream; it is refused whole past Limits::maxBatchCalls (kBatchTooLarge). An
// answer that must be held whole (no flush: an HTTP/1.0 client) is capped at
// Limits::maxAnswerBytes: the call that passes it, and every call of the batch after it, is
// answered kAnswerTooLarge instead of run.
class RpcDispatcher {
public:
    using Limits = RpcLimits;

    explicit RpcDispatcher(Store& store, Authenticator::Settings auth = {}, Limits limits = {})
        : module_(store), auth_(store, std::move(auth)), limits_(limits) {}

    // One line of the call log per request of the body.
    struct Call {
        QString method;  // the method called ("?" when the request named none)
        // The outcome, formatted only when the log writes it; never holds parameter values.
        std::function<QString()> outcome;
        // How it ended, for the metrics.
        ServerMetrics::Outcome ended = ServerMetrics::Outcome::ProtocolError;
        bool unauthenticated = false;  // refused for lack of a caller
    };

    struct Reply {
        // Empty: nothing to answer (notifications only). After pieces went to flush, the rest.
        std::string body;
        std::vector<Call> calls;
        int httpStatus = 200;   // 401 when every call lacked a caller
        bool streamed = false;  // pieces of the answer went to flush (status 200)
        bool cut = false;       // ... and the call failed after that: the answer is incomplete
    };

    // Takes the next piece of a body that goes out while it is written; false when the answer
    // cannot go on (the client is gone).
    using Flush = std::function<bool(std::string&& piece)>;
    // The pieces that go to flush: about this many bytes each, the first one smaller, so that
    // the client has the first rows of the answer to show as soon as they are read (the rest
    // of a 1,000-row answer took as long again to read and encode).
    static constexpr size_t kPieceBytes = size_t(256) << 10;
    static constexpr size_t kFirstPieceBytes = size_t(16) << 10;

    // authorization: the request's Authorization header; peer: the client's address.
    // flush, when given, takes the answer in pieces as it is written (a GetCSOSN's as its rows
    // are read, a batch's as its calls end); the rest is the reply's body. A failure after the
    // first piece went out cannot be answered any more: the reply is then cut.
    // betweenCalls runs after each call of a batch: the worker pool lets a waiting call of
    // another client run there, so that a long batch does not hold a worker from them.
    // requestKey: the request's Idempotency-Key, which makes a body of one SetCSOSN repeatable
    // (CsosnWriter::apply); a batch, or a key that is not one, is refused (-32600).
    Reply dispatch(std::string_view body, std::string_view authorization = {},
                   const QString& peer = {}, const Flush& flush = {},
                   const std::function<void()>& betweenCalls = {}, const QString& requestKey = {});

    Authenticator& authenticator() { return auth_; }

    struct Context;

    static constexpr int kParseError = -32700;
    static constexpr int kInvalidRequest = -32600;
    static constexpr int kMethodNotFound = -32601;
    static constexpr int kInvalidParams = -32602;
    static constexpr int kUnauthenticated = -32001;
    static constexpr int kForbidden = -32003;
    static constexpr int kAnswerTooLarge = -32004;
    static constexpr int kBatchTooLarge = -32005;

private:
    Reply dispatchIn(Context& context, std::string_view body,
                     const std::function<void()>& betweenCalls);

    CsosnModule module_;
    Authenticator auth_;
    Limits limits_;
};
