#pragma once

#include "DataPacket.h"
#include "PacketCodec.h"
#include "SqlArg.h"

#include <QSet>
#include <QString>
#include <optional>
#include <span>
#include <vector>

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
// for an insert or "CSOSN_cadA" for a modification, and nothing is stored. Rows with validity
// dates (DTINIVIG, DTFIMVIG, optional in the delta) may share a key when their windows do not
// overlap; an overlap that involves dates is refused with a message naming the refused row and
// the other assignment's number and window (PostgreSQL: decided by the exclusion constraint;
// SQLite: checked inside the transaction). An end before the start is refused too. Every other
// refusal (a record changed or removed since it was read, a deletion that a fiscal document
// forbids, unknown codes, oversized values, malformed rows, an IBS/CBS code unknown or not valid
// when newly given, a classification of another CST) raises Exception with a message for the
// user; nothing is stored then either. Success answers ok with an empty CDERRO packet and the two
// strings as byref.
//
// Every accepted change writes its history row (AuditTrail) in the same transaction, naming
// who made it; a history row that cannot be written leaves the whole delta unstored.
class CsosnWriter {
public:
    explicit CsosnWriter(Store& store) : store_(store) {}

    // requestKey, when not empty, makes the write repeatable (RequestKeys): a key whose outcome
    // is kept answers that outcome and applies nothing; otherwise the outcome is kept with the
    // change. A key kept for another caller is refused.
    PacketCodec::ServerResult apply(const DeltaPacket& delta, const QString& fiscalGroup,
                                    const QString& product, const QString& who,
                                    const QString& requestKey = {});
    // apply() for a delta whose rows the caller found not to overlap one another nor the stored
    // rows it read (an import checks its lines so): on PostgreSQL the constraints alone decide
    // then, without a query per change before it; a refusal names the stored row it meets.
    PacketCodec::ServerResult applyApart(const DeltaPacket& delta, const QString& who);

    // The refusal of each change of delta, in change order (the empty text: none), by the
    // checks that apply() makes before its transaction: every value of the row, and the IBS/CBS
    // codes it newly gives. What the store's keys and references decide is left to apply().
    // A delta that lacks a field the changes need raises, as in apply().
    std::vector<QString> refusals(const DeltaPacket& delta, const QString& fiscalGroup,
                                  const QString& product);

    // One change of the delta as it is to be applied, and the delta's rows as the changes read
    // them (defined with the writer).
    struct Change;
    struct DeltaRows;

private:
    // Runs the delta's changes in order inside the current transaction, reading each as it runs.
    // Returns the CDERRO code of a duplicate key (the transaction is then to be rolled back), or
    // the empty text. current holds the change that runs, for the explanation of a refusal.
    QString applyChanges(const DeltaRows& rows, const DeltaPacket& delta,
                         const QString& fiscalGroup, const QString& product,
                         std::optional<Change>& current, const QString& who, bool apart);
    // apply(); apart: the rows were found apart (applyApart), no query per change before it on
    // PostgreSQL.
    PacketCodec::ServerResult applyDelta(const DeltaPacket& delta, const QString& fiscalGroup,
                                         const QString& product, const QString& who,
                                         const QString& requestKey, bool apart);
    // Runs a statement that a unique index or the exclusion constraint may refuse: the rows it
    // changed, or one of the refusals below.
    int64_t changeRows(const QString& sql, std::span<const SqlArg> args);
    // A keyed write of one change that is one statement (PostgreSQL): the change, its history
    // row and the key's outcome in that one statement. True when it changed a row; false when
    // it changed nothing or was refused (a repeat of the key, a duplicate, a missing
    // reference): nothing was applied then, and the general path decides, the key looked up
    // first.
    bool applyKeyedAtOnce(const Change& change, const QString& who, const QString& requestKey,
                          const PacketCodec::ServerResult& outcome);
    // Raises when an IBS/CBS code newly given to the row is unknown or not valid today; valid
    // holds the codes already found valid.
    void checkNewCodes(const Change& change, QSet<QString>& valid);
    static constexpr int64_t kRefusedByKey = -1;
    static constexpr int64_t kRefusedByWindow = -2;
    // What applyChanges() answers for a change whose window overlaps another's.
    inline static const QString kOverlapping = QStringLiteral("vigência sobreposta");

    // Another assignment of the change's key whose window overlaps the change's new one (a
    // dateless one first), if any.
    struct Overlap;
    std::optional<Overlap> overlapOf(const Change& change);
    QString overlapMessage(const Change& change, const std::optional<Overlap>& other);
    // Which reference of a row that a foreign key refused is missing, as the user's message.
    QString missingReference(const Change& change);

    Store& store_;
};
