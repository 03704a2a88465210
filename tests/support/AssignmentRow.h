#pragma once

#include "DataPacket.h"

#include <QString>
#include <optional>

// One assignment as the screen's record set holds it, for building deltas the way the screen
// sends them (all sixteen fields, the ones the screen fills in) and for reading answers back.
struct AssignmentRow {
    QString id;  // NRINCIDCSOSN, empty for a new record
    QString company = QStringLiteral("01");
    QString registration = QStringLiteral("110042490114");
    QString direction = QStringLiteral("S");
    QString operationType = QStringLiteral("01");
    std::optional<QString> product;  // CDPRODUTO
    std::optional<QString> group;    // CDGRUPOFISC
    QString interstate = QStringLiteral("N");
    QString code = QStringLiteral("102");

    static AssignmentRow fromPacket(const DataPacket& packet, size_t row);

    static DeltaPacket insert(const AssignmentRow& now);
    static DeltaPacket modify(const AssignmentRow& old, const AssignmentRow& now);
    static DeltaPacket remove(const AssignmentRow& old);
    // Appends this row to a delta's rows; returns its index.
    int64_t appendTo(DeltaPacket& delta) const;
};
