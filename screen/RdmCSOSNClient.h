/*
 * Forwards each call by its remote name and returns the server's result unaltered. The methods
 * differ in how a failed call is treated: GetCSOSN, ResolveCSOSN and GetCoberturaCSOSN may go to
 * another server, SetCSOSN is repeated under a request key, and GetHistCSOSN and ImportCSOSN pass
 * no retry mode.
 */
#pragma once

#include "RdmCSOSN.h"

class TNetConnection;

// The remote module as the screen calls it: each method goes to the application server over
// the screen's connection, which must be open (else the call raises).
class RdmCSOSNClient : public RdmCSOSN::Module {
public:
    explicit RdmCSOSNClient(TNetConnection& connection) : connection_(connection) {}

    PacketCodec::ServerResult GetCSOSN(const QString& company, const QString& registration,
                                       const QString& direction,
                                       const QString& operationType) override;
    // Both strings go to the call by address, so it can write to the caller's own variables.
    PacketCodec::ServerResult SetCSOSN(const DeltaPacket& delta, QString& fiscalGroup,
                                       QString& product) override;
    PacketCodec::ServerResult GetHistCSOSN(const QString& number) override;
    PacketCodec::ServerResult ResolveCSOSN(const DataPacket& items) override;
    PacketCodec::ServerResult GetCoberturaCSOSN(const QString& company, const QString& registration,
                                                const QString& direction,
                                                const QString& operationType,
                                                const QString& date) override;
    PacketCodec::ServerResult ImportCSOSN(const QString& text, const QString& company,
                                          const QString& registration, const QString& direction,
                                          const QString& operationType,
                                          const QString& apply) override;

private:
    // Held by reference and not owned: the connection must outlive this object.
    TNetConnection& connection_;
};
