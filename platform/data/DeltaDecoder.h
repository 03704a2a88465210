#pragma once

#include "DataPacket.h"

#include <simdjson.h>

// Reads a delta from a JSON value that is already parsed, so that a delta that arrives inside a
// larger document (a call's parameters) is decoded from that document, without being written
// out as text and parsed again. Raises Exception with a clear message when the value is not a
// delta. PacketCodec::decodeDelta reads one from text through the same code.
namespace DeltaDecoder {

DeltaPacket decode(const simdjson::dom::element& value);

}  // namespace DeltaDecoder
