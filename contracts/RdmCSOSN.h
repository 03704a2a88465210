#pragma once

#include <QString>

// The application server's remote data module for CSOSN assignments, as the screen calls it.
//
//   GetCSOSN(company, registration, direction, operationType) -> packet of assignments with the
//     fields of cdsCSOSN; registration "T" means every registration; direction "E" or "S".
//   SetCSOSN(delta, fiscalGroup, product) -> packet of error rows (field CDERRO).
//     After a post fiscalGroup and product are passed by reference and hold the new code, ""
//     when the record had and still has none, or " " when the user removed it. After a delete
//     both are empty strings passed by value.
namespace RdmCSOSN {

inline const QString kServerName = QStringLiteral("FIS41730.rdmCSOSN");
inline const QString kGetCSOSN = QStringLiteral("GetCSOSN");
inline const QString kSetCSOSN = QStringLiteral("SetCSOSN");

// Every registration of the company.
inline const QString kAllRegistrations = QStringLiteral("T");

// The answer rows of SetCSOSN.
inline const QString kErrorField = QStringLiteral("CDERRO");
inline const QString kDuplicateInsert = QStringLiteral("CSOSN_cad");
inline const QString kDuplicateAlteration = QStringLiteral("CSOSN_cadA");

// By-reference values of SetCSOSN.
inline const QString kNoCode = QStringLiteral("");
inline const QString kRemovedCode = QStringLiteral(" ");

}  // namespace RdmCSOSN
