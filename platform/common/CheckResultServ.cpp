/*
 * Turns a server result into its packet: both overloads let accept judge the result first, and
 * differ only in moving or copying the packet out.
 */
#include "CheckResultServ.h"

#include "Exception.h"
#include "TNetConnection.h"

namespace {

// Raises or reports a failure; false when the result is not ok.
bool accept(const PacketCodec::ServerResult& result, bool raiseOnFailure) {
    if (result.ok)
        return true;
    const QString message =
        result.message.isEmpty()
            ? QStringLiteral("O servidor de aplicação informou uma falha sem mensagem.")
            : result.message;
    if (raiseOnFailure)
        throw Exception(message);
    // Without a reporter set, the caller sees only the empty packet.
    if (TNetConnection::ReportConnectionError)
        TNetConnection::ReportConnectionError(message);
    return false;
}

}  // namespace

DataPacket CheckResultServ(PacketCodec::ServerResult&& result, bool raiseOnFailure,
                           int /*helpContext*/) {
    // A failed result gives an empty packet even if it carries data, and so does a successful one
    // without data. The test also guards the dereference below.
    if (!accept(result, raiseOnFailure) || !result.data)
        return DataPacket();
    return std::move(*result.data);
}

DataPacket CheckResultServ(const PacketCodec::ServerResult& result, bool raiseOnFailure,
                           int /*helpContext*/) {
    if (!accept(result, raiseOnFailure) || !result.data)
        return DataPacket();
    return *result.data;
}
