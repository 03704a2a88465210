#pragma once

#include "DataPacket.h"
#include "PacketCodec.h"

// The data packet of an application-server result. When the server reported a failure it
// raises Exception with the server's message (raiseOnFailure true, as every call of the screen
// passes), or, with raiseOnFailure false, reports the message through
// TNetConnection::ReportConnectionError and returns an empty packet. helpContext names a help
// topic for the message; this platform has no help topics, so it only keeps the call's shape.
DataPacket CheckResultServ(const PacketCodec::ServerResult& result, bool raiseOnFailure = true,
                           int helpContext = 0);
// The same for a result that is not used afterwards: its packet is moved out, not copied.
DataPacket CheckResultServ(PacketCodec::ServerResult&& result, bool raiseOnFailure = true,
                           int helpContext = 0);
