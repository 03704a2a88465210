#pragma once

#include "ServerMetrics.h"

#include <QString>
#include <cstddef>
#include <string>

// A refusal of the request itself, answered as a JSON-RPC error.
struct RpcFault {
    int code;
    QString message;
    std::string data = {};         // JSON of the error's "data", empty for none
    bool unauthenticated = false;  // refused for lack of a caller
};

// The client stopped taking a streamed answer after rows of it were read: the call itself went
// well, its answer found nobody to take it.
struct AnswerAbandoned {
    size_t rows = 0;
};

// How a call that did not end well is answered, counted and logged: what it threw, put in one
// place, so that every method and every step of a call end the same way.
struct CallFailure {
    ServerMetrics::Outcome ended = ServerMetrics::Outcome::InternalError;
    int code = 0;      // a JSON-RPC error; 0: a result envelope {"ok": false, "message"}
    QString message;   // what the client reads
    std::string data;  // JSON of the error's "data", empty for none
    QString logLine;   // never holds parameter values
    bool unauthenticated = false;
    bool abandoned = false;  // the answer, not the call, failed: nothing more to say of it
};

// Classifies the exception in flight; call it only inside a catch block.
CallFailure classifyCurrentException();
