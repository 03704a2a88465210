#pragma once

#include "DataPacket.h"

#include <QString>
#include <vector>

// The history of the assignments as GetHistCSOSN answers it and as the store keeps it (table
// HISTCSOSN, one row per accepted change): its fields, their sizes and which may be empty. The
// assignment's own fields in it take their sizes from CsosnFields.
namespace HistoryFields {

struct Field {
    QString name;
    int size;  // in characters
    bool required;
};

// In packet order, which is also HISTCSOSN's column order after the row's own number:
// DTALTERACAO, NMUSUARIO, IDOPERACAO, NRINCIDCSOSN, the assignment's key fields
// (CsosnFields::keyFields), DSANTIGO, DSNOVO, then the validity window after the change (before
// it, for a deletion) DTINIVIG, DTFIMVIG.
const std::vector<Field>& fields();
const std::vector<PacketField>& packetFields();

// Positions in fields().
inline constexpr int kWhen = 0;
inline constexpr int kWho = 1;
inline constexpr int kOperation = 2;
inline constexpr int kNumber = 3;
inline constexpr int kFirstKey = 4;
int oldValues();    // DSANTIGO, right after the key fields
int newValues();    // DSNOVO
int windowStart();  // DTINIVIG
int windowEnd();    // DTFIMVIG

}  // namespace HistoryFields
