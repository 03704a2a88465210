/*
 * Converts between an assignment held as a plain struct and the packets the server exchanges.
 * fromPacket reads one row of an answer; appendTo does the reverse, and insert, modify and remove
 * use it to build a delta holding a single change. A change points to its rows by index, with -1
 * where there is no row before or after it.
 */
#include "AssignmentRow.h"

#include "CsosnFields.h"

namespace F = CsosnFields;

AssignmentRow AssignmentRow::fromPacket(const DataPacket& packet, size_t row) {
    auto text = [&](const char* name) {
        return packet.text(row, packet.fieldIndex(QString::fromLatin1(name)));
    };
    // Keeps a null field apart from an empty text, which packet.text alone would not show.
    auto optional = [&](const char* name) -> std::optional<QString> {
        const int f = packet.fieldIndex(QString::fromLatin1(name));
        if (packet.isNull(row, f))
            return std::nullopt;
        return packet.text(row, f);
    };
    AssignmentRow a;
    a.id = text("NRINCIDCSOSN");
    a.company = text("CDEMPRESA");
    a.registration = text("CDINSCESTA");
    a.direction = text("IDENTSAICSOSN");
    a.operationType = text("CDTIPOOPER");
    a.product = optional("CDPRODUTO");
    a.group = optional("CDGRUPOFISC");
    a.interstate = text("IDCSOSNINTEREST");
    a.code = text("CDFISCOPERSN");
    a.cst = optional("CDCSTIBSCBS");
    a.classification = optional("CDCLASSTRIB");
    a.start = optional("DTINIVIG");
    a.end = optional("DTFIMVIG");
    return a;
}

int64_t AssignmentRow::appendTo(DeltaPacket& delta) const {
    DataPacket& rows = delta.rows();
    const size_t r = rows.appendRow();
    rows.setValue(r, F::IDCHECK, QStringLiteral("N"));
    // A new record has no number, so the field stays unset instead of holding an empty text.
    if (!id.isEmpty())
        rows.setValue(r, F::NRINCIDCSOSN, id);
    rows.setValue(r, F::IDENTSAICSOSN, direction);
    // Direction and interstate each fill two fields, which therefore always agree.
    rows.setValue(r, F::IDENTRSAIDOP, direction);
    rows.setValue(r, F::CDTIPOOPER, operationType);
    rows.setValue(r, F::CDEMPRESA, company);
    rows.setValue(r, F::CDINSCESTA, registration);
    rows.setValue(r, F::CDPRODUTO, product);
    rows.setValue(r, F::CDFISCOPERSN, code);
    rows.setValue(r, F::CDGRUPOFISC, group);
    rows.setValue(r, F::IDCSOSNINTEREST, interstate);
    rows.setValue(r, F::IDINTEREST, interstate);
    rows.setValue(r, F::CDCSTIBSCBS, cst);
    rows.setValue(r, F::CDCLASSTRIB, classification);
    rows.setValue(r, F::DTINIVIG, start);
    rows.setValue(r, F::DTFIMVIG, end);
    return int64_t(r);
}

DeltaPacket AssignmentRow::insert(const AssignmentRow& now) {
    DeltaPacket delta(F::packetFields());
    delta.addChange({DeltaPacket::Op::Insert, -1, now.appendTo(delta)});
    return delta;
}

DeltaPacket AssignmentRow::modify(const AssignmentRow& old, const AssignmentRow& now) {
    DeltaPacket delta(F::packetFields());
    // The old row is appended first and its index kept, since both versions travel in the same
    // delta.
    const int64_t o = old.appendTo(delta);
    delta.addChange({DeltaPacket::Op::Modify, o, now.appendTo(delta)});
    return delta;
}

DeltaPacket AssignmentRow::remove(const AssignmentRow& old) {
    DeltaPacket delta(F::packetFields());
    delta.addChange({DeltaPacket::Op::Delete, old.appendTo(delta), -1});
    return delta;
}
