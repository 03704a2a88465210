#pragma once

#include "DataPacket.h"
#include "TestSeed.h"

#include <QString>
#include <optional>

// One assignment as the screen's record set holds it, for building deltas the way the screen
// sends them (every field, the ones the screen fills in) and for reading answers back.
// The defaults are the key of the seed's general assignment of its main registration: exit,
// no product, no group, not interstate, no validity dates.
struct AssignmentRow {
    QString id;  // NRINCIDCSOSN, empty for a new record
    QString company = Seed::kCompany;
    QString registration = Seed::kRegistration;
    QString direction = Seed::kExit;
    QString operationType = Seed::kOperation;
    std::optional<QString> product;  // CDPRODUTO
    std::optional<QString> group;    // CDGRUPOFISC
    QString interstate = QStringLiteral("N");
    QString code = QStringLiteral("102");
    std::optional<QString> cst;             // CDCSTIBSCBS
    std::optional<QString> classification;  // CDCLASSTRIB
    std::optional<QString> start;           // DTINIVIG, ISO; none: since always
    std::optional<QString> end;             // DTFIMVIG, ISO; none: open

    static AssignmentRow fromPacket(const DataPacket& packet, size_t row);

    static DeltaPacket insert(const AssignmentRow& now);
    static DeltaPacket modify(const AssignmentRow& old, const AssignmentRow& now);
    static DeltaPacket remove(const AssignmentRow& old);
    // Appends this row to a delta's rows; returns its index.
    int64_t appendTo(DeltaPacket& delta) const;
};
