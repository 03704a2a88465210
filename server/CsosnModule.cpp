/*
 * Answers the two remote calls by passing them to the reader and the writer; their errors leave as
 * exceptions, so a result that is returned has ok set.
 */
#include "CsosnModule.h"

PacketCodec::ServerResult CsosnModule::GetCSOSN(const QString& company, const QString& registration,
                                                const QString& direction,
                                                const QString& operationType) {
    PacketCodec::ServerResult result;
    result.ok = true;
    result.data = reader_.read(company, registration, direction, operationType);
    return result;
}

PacketCodec::ServerResult CsosnModule::SetCSOSN(const DeltaPacket& delta, QString& fiscalGroup,
                                                QString& product) {
    PacketCodec::ServerResult result = writer_.apply(delta, fiscalGroup, product);
    // The by-reference strings go back to the caller as the writer answered them.
    if (result.byref.size() == 2) {
        // Index 0 is the fiscal group and index 1 the product, the order in which
        // CsosnWriter::apply fills byref.
        fiscalGroup = result.byref[0];
        product = result.byref[1];
    }
    return result;
}
