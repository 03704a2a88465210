#pragma once

#include "CsosnModule.h"

#include <QString>
#include <string>
#include <string_view>

class Store;

// The remote module FIS41730.rdmCSOSN as JSON-RPC 2.0: reads one request body, calls GetCSOSN
// or SetCSOSN with its positional parameters and writes the response body.
//
// Protocol faults get JSON-RPC errors: -32700 (not JSON), -32600 (not a request: no "2.0", no
// method, no id, a batch), -32601 (unknown method), -32602 (wrong parameter count or types, a
// delta that is not a delta). A call that was understood answers a result envelope:
// {"ok": true, "data": PACKET, "byref": [...]} or {"ok": false, "message": "..."}.
class RpcDispatcher {
public:
    explicit RpcDispatcher(Store& store) : module_(store) {}

    struct Reply {
        std::string body;
        QString method;   // the method called, for the log ("?" when the request named none)
        QString outcome;  // one line for the log; never holds parameter values
    };

    Reply dispatch(std::string_view body);

    static constexpr int kParseError = -32700;
    static constexpr int kInvalidRequest = -32600;
    static constexpr int kMethodNotFound = -32601;
    static constexpr int kInvalidParams = -32602;

private:
    CsosnModule module_;
};
