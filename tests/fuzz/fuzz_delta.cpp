// The delta decoder that the server reads SetCSOSN's changes with: any text is a delta or a
// refusal with a message, and an accepted delta reads back the same once written again.
#include "Exception.h"
#include "PacketCodec.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    DeltaPacket delta;
    try {
        delta = PacketCodec::decodeDelta(text);
    } catch (const Exception& e) {
        if (e.message().isEmpty()) {
            std::fprintf(stderr, "a refusal without a message\n");
            std::abort();
        }
        return 0;
    }
    if (!(PacketCodec::decodeDelta(PacketCodec::encode(delta)) == delta)) {
        std::fprintf(stderr, "a delta does not read back as written\n");
        std::abort();
    }
    return 0;
}
