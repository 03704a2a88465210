#pragma once

#include "ArrivingRows.h"
#include "DataPacket.h"

#include <QString>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// JSON codec for packets, deltas and the application server's result envelope, shared by the
// server and the client. Decoding raises Exception with a clear message on malformed input.
namespace PacketCodec {

std::string encode(const DataPacket& packet);
DataPacket decodePacket(std::string_view json);

std::string encode(const DeltaPacket& delta);
// A delta already parsed into a document is read with DeltaDecoder::decode instead.
DeltaPacket decodeDelta(std::string_view json);

// The answer of a call that the server understood:
//   {"ok": true, "data": PACKET, "byref": ["...", ...]}  or  {"ok": false, "message": "..."}
struct ServerResult {
    bool ok = false;
    QString message;
    std::optional<DataPacket> data;
    std::vector<QString> byref;
};

std::string encode(const ServerResult& result);
// Appends the envelope to out, so that a response is written once around it; the packet's
// size is reserved up front, with reserveExtra more bytes for what the caller appends after.
void appendEncoded(std::string& out, const ServerResult& result, size_t reserveExtra = 0);
// What names a JSON-RPC response: its "jsonrpc" member ("?" when not a string) and its "id"
// as JSON text ("7", "\"a\"", "null"; "?" when neither); empty when the member is absent.
struct RpcIdentity {
    std::string jsonrpc;
    std::string id;
};

// Accepts the JSON-RPC 2.0 response whose "result" member is the envelope above; a JSON-RPC
// "error" member becomes ok=false with the error's message. identity, when given, receives
// the response's "jsonrpc" and "id" for the caller to check.
// capacity: the bytes readable from json.data() (0: unknown, the text is then copied for the
// parser).
ServerResult decodeRpcResponse(std::string_view json, RpcIdentity* identity = nullptr,
                               size_t capacity = 0);
// The same, read where the text is: the parser's padding goes into body's own capacity (append
// kDecodePadding bytes of room when sizing the buffer) instead of a copy of the whole text.
// body is as it was afterwards.
ServerResult decodeRpcAnswer(std::string& body, RpcIdentity* identity = nullptr);
DataPacket decodePacketInPlace(std::string& json);
// The room a buffer needs past its text to be decoded in place.
constexpr size_t kDecodePadding = 64;

// Decodes a JSON-RPC answer from its pieces as they arrive, with the result of
// decodeRpcResponse on the whole text: the same result for every answer it accepts, a raise
// for every answer it refuses. The rows of the result's packet are decoded as soon as they are
// complete and published to rows (given, or its own); the rest of the answer is kept as text
// and decoded by finish(), which moves the rows into the result's packet. The answer is never
// held whole, so memory is the packet and a batch of text. feed() and finish() run on one
// thread at a time; rows is read from any thread.
class AnswerDecoder {
public:
    // expectedSize: the answer's length when known (0: unknown), to size the packet once.
    explicit AnswerDecoder(std::shared_ptr<ArrivingRows> rows = {}, size_t expectedSize = 0);
    ~AnswerDecoder();
    AnswerDecoder(const AnswerDecoder&) = delete;
    AnswerDecoder& operator=(const AnswerDecoder&) = delete;

    // Never raises: a failure is kept, the rows published so far are dropped, and finish()
    // raises it.
    void feed(std::string_view piece);
    // The decoded answer, when the whole of it was fed; raises as decodeRpcResponse does. The
    // published rows leave rows either way (into the result, or dropped with the refused
    // answer), and its view is told.
    ServerResult finish(RpcIdentity* identity = nullptr);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

// A packet written piece by piece, the same text as encode(): the head (up to the opening of
// "rows"), each row, then the tail. A row is a list of UTF-8 values, std::nullopt for NULL.
void appendPacketHead(std::string& out, const std::vector<PacketField>& fields);
void appendPacketTail(std::string& out);

// Appends a JSON string literal (quotes and escapes) of a UTF-8 value.
void appendJsonString(std::string& out, std::string_view utf8);

}  // namespace PacketCodec
