/*
 * Implements the remote module's interface with a reader and a writer that work on the same store.
 */
#pragma once

#include "CsosnReader.h"
#include "CsosnWriter.h"
#include "RdmCSOSN.h"

class Store;

// The remote module's methods answered from the store: GetCSOSN reads, SetCSOSN writes.
class CsosnModule : public RdmCSOSN::Module {
public:
    // CsosnWriter keeps a reference to the store, so the store must outlive the module.
    explicit CsosnModule(Store& store) : reader_(store), writer_(store) {}

    PacketCodec::ServerResult GetCSOSN(const QString& company, const QString& registration,
                                       const QString& direction,
                                       const QString& operationType) override;
    PacketCodec::ServerResult SetCSOSN(const DeltaPacket& delta, QString& fiscalGroup,
                                       QString& product) override;

private:
    CsosnReader reader_;
    CsosnWriter writer_;
};
