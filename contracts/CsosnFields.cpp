/*
 * Holds the field table of an assignment record and the lookups built on it. name() and size() go
 * from position to entry, while indexOf() goes from name to position, all through packetFields().
 * keyFields() derives the key columns from kStored, and errorPacket() builds the answer of a save.
 */
#include "CsosnFields.h"

#include "RdmCSOSN.h"

namespace CsosnFields {

const std::vector<PacketField>& packetFields() {
    // Position is identity here: CDPRODUTO is 8 in Index, so its entry must be the ninth. An entry
    // out of place would give name() and size() another field's data.
    static const std::vector<PacketField> fields = {
        {QStringLiteral("IDCHECK"), 1},       {QStringLiteral("NRINCIDCSOSN"), 10},
        {QStringLiteral("IDENTSAICSOSN"), 1}, {QStringLiteral("IDENTRSAIDOP"), 1},
        {QStringLiteral("CDTIPOOPER"), 2},    {QStringLiteral("CDEMPRESA"), 2},
        {QStringLiteral("CDINSCESTA"), 16},   {QStringLiteral("CDARVPROD"), 20},
        {QStringLiteral("CDPRODUTO"), 10},    {QStringLiteral("NMPRODUTO"), 50},
        {QStringLiteral("CDFISCOPERSN"), 3},  {QStringLiteral("CDGRUPOFISC"), 3},
        {QStringLiteral("DSGRUPOFISC"), 30},  {QStringLiteral("IDCSOSNINTEREST"), 1},
        {QStringLiteral("GRUPOFISC"), 20},    {QStringLiteral("IDINTEREST"), 20},
        {QStringLiteral("DTINIVIG"), 10},     {QStringLiteral("DTFIMVIG"), 10},
        {QStringLiteral("CDCSTIBSCBS"), 3},   {QStringLiteral("DSCSTIBSCBS"), 200},
        {QStringLiteral("CDCLASSTRIB"), 6},   {QStringLiteral("DSCLASSTRIB"), 500},
    };
    return fields;
}

const QString& name(int index) {
    // The index isn't range-checked, so the -1 that indexOf() gives for an unknown name must not
    // be passed on; size_t would turn it into a huge position.
    return packetFields()[size_t(index)].name;
}

int size(int index) {
    return packetFields()[size_t(index)].size;
}

int indexOf(const QString& fieldName) {
    const auto& fields = packetFields();
    for (size_t i = 0; i < fields.size(); ++i)
        if (fields[i].name == fieldName)
            return int(i);
    return -1;
}

const std::vector<StoredField>& keyFields() {
    // Filtered once, on first use. Marking another kStored column as key lengthens this list and
    // so shifts the later history columns.
    static const std::vector<StoredField> fields = [] {
        std::vector<StoredField> keys;
        for (const StoredField& f : kStored)
            if (f.key)
                keys.push_back(f);
        return keys;
    }();
    return fields;
}

const QStringList& validCodes() {
    static const QStringList codes = {
        QStringLiteral("101"), QStringLiteral("102"), QStringLiteral("103"), QStringLiteral("201"),
        QStringLiteral("202"), QStringLiteral("203"), QStringLiteral("300"), QStringLiteral("400"),
        QStringLiteral("500"), QStringLiteral("900")};
    return codes;
}

DataPacket errorPacket(const QStringList& codes) {
    DataPacket packet({PacketField{RdmCSOSN::kErrorField, 20}});
    // Without codes the packet still has its field but no rows.
    for (const QString& code : codes) packet.setValue(packet.appendRow(), 0, code);
    return packet;
}

}  // namespace CsosnFields
