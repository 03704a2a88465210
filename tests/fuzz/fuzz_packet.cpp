// The packet decoders of the client: a packet, a JSON-RPC answer read whole, and the same
// answer read in pieces as it arrives. No input may crash them; on every JSON text the read in
// pieces must agree with the whole read. (The whole read parses on demand and does not look
// into members it skips, so a text that is not JSON there can pass it while the read in pieces
// refuses it: agreement is asked of JSON texts only.)
#include "Exception.h"
#include "PacketCodec.h"

#include <simdjson.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

namespace {

// The answer as the whole read sees it, or its refusal.
struct Outcome {
    bool raised = false;
    bool ok = false;
    QString message;
    size_t rows = 0;
    std::optional<DataPacket> data;
};

Outcome whole(std::string_view text) {
    Outcome o;
    try {
        const PacketCodec::ServerResult r = PacketCodec::decodeRpcResponse(text);
        o.ok = r.ok;
        o.message = r.message;
        o.data = r.data;
    } catch (const Exception&) {
        o.raised = true;
    }
    return o;
}

Outcome inPieces(std::string_view text, size_t pieceSize) {
    Outcome o;
    PacketCodec::AnswerDecoder decoder;
    for (size_t at = 0; at < text.size(); at += pieceSize) decoder.feed(text.substr(at, pieceSize));
    try {
        const PacketCodec::ServerResult r = decoder.finish();
        o.ok = r.ok;
        o.message = r.message;
        o.data = r.data;
    } catch (const Exception&) {
        o.raised = true;
    }
    return o;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        const DataPacket packet = PacketCodec::decodePacket(text);
        // What was accepted reads back the same once written again.
        if (!(PacketCodec::decodePacket(PacketCodec::encode(packet)) == packet)) {
            std::fprintf(stderr, "a packet does not read back as written\n");
            std::abort();
        }
    } catch (const Exception&) {
    }
    const Outcome expected = whole(text);
    static simdjson::dom::parser validator;
    simdjson::dom::element root;
    const bool isJson = !validator.parse(text.data(), text.size()).get(root);
    // Pieces of 1, 7 and 4096 bytes: a value, an escape or a row cut anywhere.
    for (const size_t piece : {size_t(1), size_t(7), size_t(4096)}) {
        const Outcome got = inPieces(text, piece);
        if (!isJson)
            continue;
        if (got.raised != expected.raised ||
            (!got.raised && (got.ok != expected.ok || got.message != expected.message ||
                             got.data.has_value() != expected.data.has_value() ||
                             (got.data && !(*got.data == *expected.data))))) {
            std::fprintf(stderr, "read in pieces of %zu bytes, the answer reads otherwise\n",
                         piece);
            std::abort();
        }
    }
    return 0;
}
