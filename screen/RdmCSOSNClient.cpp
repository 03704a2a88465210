#include "RdmCSOSNClient.h"

#include "TNetConnection.h"

PacketCodec::ServerResult RdmCSOSNClient::GetCSOSN(const QString& company,
                                                   const QString& registration,
                                                   const QString& direction,
                                                   const QString& operationType) {
    return connection_.AppServer().Call(RdmCSOSN::kGetCSOSN.name,
                                        {company, registration, direction, operationType});
}

PacketCodec::ServerResult RdmCSOSNClient::SetCSOSN(const DeltaPacket& delta, QString& fiscalGroup,
                                                   QString& product) {
    return connection_.AppServer().Call(RdmCSOSN::kSetCSOSN.name, {delta, &fiscalGroup, &product});
}

PacketCodec::ServerResult RdmCSOSNClient::GetHistCSOSN(const QString& number) {
    return connection_.AppServer().Call(RdmCSOSN::kGetHistCSOSN.name, {number});
}
