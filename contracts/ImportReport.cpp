/*
 * Defines the columns of an import's answer and condenses such a packet into counts and a one-line
 * text.
 */
#include "ImportReport.h"

#include "CsosnFields.h"

namespace ImportReport {

const std::vector<PacketField>& fields() {
    namespace F = CsosnFields;
    // Same order as ImportReport::Index, since of() takes the name of its column from position
    // SITUACAO.
    static const std::vector<PacketField> list = {
        {QStringLiteral("LINHA"), 10},
        {QStringLiteral("SITUACAO"), 20},
        {QStringLiteral("MOTIVO"), 200},
        {F::name(F::NRINCIDCSOSN), F::size(F::NRINCIDCSOSN)},
        {F::name(F::CDINSCESTA), F::size(F::CDINSCESTA)},
        {F::name(F::CDARVPROD), F::size(F::CDARVPROD)},
        {F::name(F::CDGRUPOFISC), F::size(F::CDGRUPOFISC)},
        {F::name(F::IDCSOSNINTEREST), F::size(F::IDCSOSNINTEREST)},
        {F::name(F::CDFISCOPERSN), F::size(F::CDFISCOPERSN)},
    };
    return list;
}

Summary Summary::of(const DataPacket& report) {
    Summary s;
    // The column is found by name in the packet received, so its position there may differ.
    // Without it every count stays zero.
    const int situation = report.fieldIndex(fields()[SITUACAO].name);
    if (situation < 0)
        return s;
    for (size_t row = 0; row < report.rowCount(); ++row) {
        const QString text = report.text(row, situation);
        // The text must match exactly; a row with any other situation is counted nowhere.
        if (text == kInsertion)
            ++s.insertions;
        else if (text == kAlteration)
            ++s.alterations;
        else if (text == kUnchanged)
            ++s.unchanged;
        else if (text == kError)
            ++s.errors;
    }
    return s;
}

QString Summary::text() const {
    // Only a count of 1 takes the singular: 1, 2 and 0 give "1 inclusão, 2 alterações, 0 erros".
    // Unchanged lines are counted but not shown.
    return QStringLiteral("%1 %2, %3 %4, %5 %6")
        .arg(insertions)
        .arg(insertions == 1 ? QStringLiteral("inclusão") : QStringLiteral("inclusões"))
        .arg(alterations)
        .arg(alterations == 1 ? QStringLiteral("alteração") : QStringLiteral("alterações"))
        .arg(errors)
        .arg(errors == 1 ? QStringLiteral("erro") : QStringLiteral("erros"));
}

}  // namespace ImportReport
