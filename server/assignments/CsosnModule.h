#pragma once

#include "CoverageReport.h"
#include "CsosnImport.h"
#include "CsosnReader.h"
#include "CsosnResolver.h"
#include "CsosnWriter.h"
#include "RdmCSOSN.h"

class Store;

// The remote module's methods answered from the store: GetCSOSN reads, SetCSOSN writes (with
// its history row naming who), GetHistCSOSN reads the history, ResolveCSOSN says which
// assignment applies to each item (CsosnResolver), GetCoberturaCSOSN reports the coverage
// (CoverageReport).
class CsosnModule : public RdmCSOSN::Module {
public:
    explicit CsosnModule(Store& store)
        : store_(store), reader_(store), writer_(store), resolver_(store) {}

    PacketCodec::ServerResult GetCSOSN(const QString& company, const QString& registration,
                                       const QString& direction,
                                       const QString& operationType) override;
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

    // The rows of GetCSOSN handed to onRow as they are read (see CsosnReader::each).
    void eachCSOSN(const QString& company, const QString& registration, const QString& direction,
                   const QString& operationType, const SqlRowHandler& onRow) {
        reader_.each(company, registration, direction, operationType, onRow);
    }

    // The findings of GetCoberturaCSOSN handed to onFinding as they are read, in answer order
    // (see CoverageReport::each).
    void eachCobertura(const QString& company, const QString& registration,
                       const QString& direction, const QString& operationType, const QString& date,
                       const CoverageReport::FindingHandler& onFinding) {
        CoverageReport(store_).each(company, registration, direction, operationType, date,
                                    onFinding);
    }

    // SetCSOSN on behalf of who (the name its history rows carry); requestKey makes it
    // repeatable (CsosnWriter::apply).
    PacketCodec::ServerResult SetCSOSNAs(const QString& who, const DeltaPacket& delta,
                                         QString& fiscalGroup, QString& product,
                                         const QString& requestKey = {});
    // ImportCSOSN on behalf of who (the name its history rows carry), from the file's bytes.
    PacketCodec::ServerResult ImportCSOSNAs(const QString& who, const QByteArray& text,
                                            const QString& company, const QString& registration,
                                            const QString& direction, const QString& operationType,
                                            const QString& apply);
    // The history of the assignments of a header filter.
    PacketCodec::ServerResult GetHistCSOSN(const QString& company, const QString& registration,
                                           const QString& direction, const QString& operationType);
    // GetHistCSOSN's rows handed to onRow as they are read (AuditTrail::eachOfAssignment),
    // for an answer written while they arrive; a number that is none raises as GetHistCSOSN.
    void eachHistCSOSN(const QString& number, const SqlRowHandler& onRow);
    void eachHistCSOSN(const QString& company, const QString& registration,
                       const QString& direction, const QString& operationType,
                       const SqlRowHandler& onRow);

private:
    Store& store_;
    CsosnReader reader_;
    CsosnWriter writer_;
    CsosnResolver resolver_;
};
