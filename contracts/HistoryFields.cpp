/*
 * Lays out a history row as four fixed fields, the assignment's key fields, the old and new values
 * and the validity window. The number of key fields comes from CsosnFields, so the positions after
 * them are computed at run time.
 */
#include "HistoryFields.h"

#include "CsosnFields.h"

namespace HistoryFields {

const std::vector<Field>& fields() {
    static const std::vector<Field> list = [] {
        using namespace CsosnFields;
        // These four must match kWhen to kNumber, and kFirstKey must equal their count.
        std::vector<Field> f = {
            {QStringLiteral("DTALTERACAO"), 24, true},  // ISO 8601, UTC, with milliseconds
            {QStringLiteral("NMUSUARIO"), 40, true},
            {QStringLiteral("IDOPERACAO"), 1, true},
            {name(NRINCIDCSOSN), size(NRINCIDCSOSN), false},
        };
        for (const StoredField& key : keyFields())
            f.push_back({name(key.field), size(key.field), key.required});
        f.push_back({QStringLiteral("DSANTIGO"), 400, false});
        f.push_back({QStringLiteral("DSNOVO"), 400, false});
        f.push_back({name(DTINIVIG), size(DTINIVIG), false});
        f.push_back({name(DTFIMVIG), size(DTFIMVIG), false});
        return f;
    }();
    return list;
}

const std::vector<PacketField>& packetFields() {
    static const std::vector<PacketField> list = [] {
        std::vector<PacketField> p;
        for (const Field& f : fields()) p.push_back({f.name, f.size});
        return p;
    }();
    return list;
}

int oldValues() {
    // With the eight key fields now marked in kStored this is 4 + 8 = 12, which puts DSNOVO at 13
    // and the window at 14 and 15.
    return kFirstKey + int(CsosnFields::keyFields().size());
}

int newValues() {
    return oldValues() + 1;
}

int windowStart() {
    return newValues() + 1;
}

int windowEnd() {
    return newValues() + 2;
}

}  // namespace HistoryFields
