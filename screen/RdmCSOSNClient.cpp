#include "RdmCSOSNClient.h"

#include "TNetConnection.h"

PacketCodec::ServerResult RdmCSOSNClient::GetCSOSN(const QString& company,
                                                   const QString& registration,
                                                   const QString& direction,
                                                   const QString& operationType) {
    // A read: repeated on another server of the same database when this one fails on the way.
    return connection_.AppServer().Call(RdmCSOSN::kGetCSOSN.name,
                                        {company, registration, direction, operationType},
                                        TNetConnection::Retry::OnAnotherServer);
}

PacketCodec::ServerResult RdmCSOSNClient::SetCSOSN(const DeltaPacket& delta, QString& fiscalGroup,
                                                   QString& product) {
    // A write whose answer is lost may have been stored: it is repeated once with its request
    // key, which the server answers with the first outcome instead of applying it again.
    return connection_.AppServer().Call(RdmCSOSN::kSetCSOSN.name, {delta, &fiscalGroup, &product},
                                        TNetConnection::Retry::WithRequestKey);
}

PacketCodec::ServerResult RdmCSOSNClient::GetHistCSOSN(const QString& number) {
    return connection_.AppServer().Call(RdmCSOSN::kGetHistCSOSN.name, {number});
}

PacketCodec::ServerResult RdmCSOSNClient::ResolveCSOSN(const DataPacket& items) {
    // A read: repeated on another server of the same database when this one fails on the way.
    return connection_.AppServer().Call(RdmCSOSN::kResolveCSOSN.name, {items},
                                        TNetConnection::Retry::OnAnotherServer);
}

PacketCodec::ServerResult RdmCSOSNClient::GetCoberturaCSOSN(const QString& company,
                                                            const QString& registration,
                                                            const QString& direction,
                                                            const QString& operationType,
                                                            const QString& date) {
    // A read, repeated on another server like GetCSOSN.
    return connection_.AppServer().Call(RdmCSOSN::kGetCoberturaCSOSN.name,
                                        {company, registration, direction, operationType, date},
                                        TNetConnection::Retry::OnAnotherServer);
}

PacketCodec::ServerResult RdmCSOSNClient::ImportCSOSN(const QString& text, const QString& company,
                                                      const QString& registration,
                                                      const QString& direction,
                                                      const QString& operationType,
                                                      const QString& apply) {
    // Not repeated when the answer is lost: a repeat of an applied import would report the
    // rows it stored as unchanged, and the clerk could not tell that they were stored.
    return connection_.AppServer().Call(
        RdmCSOSN::kImportCSOSN.name,
        {text, company, registration, direction, operationType, apply});
}
