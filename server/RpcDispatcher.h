#pragma once

#include "CsosnModule.h"
#include "ServerMetrics.h"

#include <QString>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

class Store;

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
class RpcDispatcher {
public:
    explicit RpcDispatcher(Store& store) : module_(store) {}

    // One line of the call log per request of the body.
    struct Call {
        QString method;  // the method called ("?" when the request named none)
        // The outcome, formatted only when the log writes it; never holds parameter values.
        std::function<QString()> outcome;
        // How it ended, for the metrics.
        ServerMetrics::Outcome ended = ServerMetrics::Outcome::ProtocolError;
    };

    struct Reply {
        std::string body;  // empty: nothing to answer (notifications only)
        std::vector<Call> calls;
    };

    Reply dispatch(std::string_view body);

    static constexpr int kParseError = -32700;
    static constexpr int kInvalidRequest = -32600;
    static constexpr int kMethodNotFound = -32601;
    static constexpr int kInvalidParams = -32602;

private:
    CsosnModule module_;
};
