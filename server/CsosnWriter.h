#pragma once

#include "DataPacket.h"
#include "PacketCodec.h"

#include <QString>

class Store;

// SetCSOSN: applies every change of a delta (insert, modify, delete of assignments) in one
// transaction.
//
// fiscalGroup and product say what to store for an inserted or modified row: "" = what the
// row itself says (for the screen: the record had no code and still has none), " " = the user
// removed it (store none), anything else = that code (for the product, the internal CDPRODUTO).
// They are ignored for deletions.
//
// A duplicate key (decided by the unique index) answers ok with the row CDERRO "CSOSN_cad"
// for an insert or "CSOSN_cadA" for a modification, and nothing is stored. Every other refusal
// (a record changed or removed since it was read, a deletion that a fiscal document forbids,
// unknown codes, oversized values, malformed rows) raises Exception with a message for the user;
// nothing is stored then either. Success answers ok with an empty CDERRO packet and the two
// strings as byref.
class CsosnWriter {
public:
    explicit CsosnWriter(Store& store) : store_(store) {}

    PacketCodec::ServerResult apply(const DeltaPacket& delta, const QString& fiscalGroup,
                                    const QString& product);

private:
    Store& store_;
};
