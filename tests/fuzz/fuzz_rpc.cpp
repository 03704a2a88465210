// The JSON-RPC dispatcher, in-process on a SQLite store: any body is answered (or, for
// notifications only, not) without a crash, and every answer is JSON, streamed or not; no
// answer is cut, since the client here always takes it.
#include "FuzzStore.h"
#include "JsonScan.h"
#include "RpcDispatcher.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static RpcDispatcher dispatcher(fuzzStore());
    const std::string_view body(reinterpret_cast<const char*>(data), size);
    // The last byte chooses whether the answer may stream, as it does over HTTP/1.1.
    std::string streamed;
    const RpcDispatcher::Flush flush = [&](std::string&& piece) {
        streamed += piece;
        return true;
    };
    const bool streaming = size > 0 && (data[size - 1] & 1);
    const RpcDispatcher::Reply reply = dispatcher.dispatch(
        body, {}, QStringLiteral("127.0.0.1"), streaming ? flush : RpcDispatcher::Flush());
    if (reply.calls.empty()) {
        std::fprintf(stderr, "a body was answered without any call in the log\n");
        std::abort();
    }
    // JSON as the grammar has it (an id past a double's range is echoed as the client wrote
    // it), whether it left in pieces or whole; only an answer cut on purpose is not.
    const std::string answer = streamed + reply.body;
    if (reply.cut != false || (!answer.empty() && !scanJson(answer).valid)) {
        std::fprintf(stderr, "the answer is not JSON%s: %s\n", reply.cut ? " (cut)" : "",
                     answer.c_str());
        std::abort();
    }
    return 0;
}
