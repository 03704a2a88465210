#pragma once

#include "DataPacket.h"

#include <QString>
#include <vector>

// The answer of ImportCSOSN: one row per data line of the file, in file order. LINHA is the
// file's line number as a text editor counts them (the heading is line 1); SITUACAO one of the
// situations below; MOTIVO the refusal for an error, else what changes; NRINCIDCSOSN the number
// of the stored assignment that the line matches (alteração, sem mudança); then the line's key
// values as the store keeps them (the registration, the product's tree code, the group code, the
// interstate flag S/N) and its CSOSN.
namespace ImportReport {

enum Index {
    LINHA,
    SITUACAO,
    MOTIVO,
    NRINCIDCSOSN,
    CDINSCESTA,
    CDARVPROD,
    CDGRUPOFISC,
    IDCSOSNINTEREST,
    CDFISCOPERSN,
    Count
};

const std::vector<PacketField>& fields();

inline const QString kInsertion = QStringLiteral("inclusão");
inline const QString kAlteration = QStringLiteral("alteração");
inline const QString kUnchanged = QStringLiteral("sem mudança");
inline const QString kError = QStringLiteral("erro");

// The summary of a report: "N inclusões, M alterações, K erros".
struct Summary {
    int insertions = 0;
    int alterations = 0;
    int unchanged = 0;
    int errors = 0;

    static Summary of(const DataPacket& report);
    QString text() const;
};

}  // namespace ImportReport
