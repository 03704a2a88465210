#pragma once

#include "DataPacket.h"
#include "SqlArg.h"
#include "SqlRow.h"

#include <QDateTime>
#include <QString>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

class Store;

// The history of the assignments (table HISTCSOSN): one row per change the server accepted,
// written inside that change's transaction, so that a change is never stored without its row
// nor a row without its change. The database refuses to change or delete history rows.
namespace AuditTrail {

// One accepted change. operation: 'I' insert, 'A' modify, 'E' delete. key: the assignment's key
// columns (CsosnFields::keyFields, in that order) after the change (before it, for a deletion),
// nothing where a column holds nothing; oldValues and newValues describe the stored columns as
// "FIELD=value; ..." (empty for none).
struct Change {
    QChar operation;
    std::optional<qint64> number;  // NRINCIDCSOSN; nothing for an insert (the row just inserted)
    std::vector<std::optional<QString>> key;
    std::optional<QString> start, end;  // the validity window (ISO dates), none: no bound
    QString oldValues, newValues;
};

// Writes the history row of change (SQLite); call inside Store::write, right after the
// change's statement.
// Raises StoreError when the row cannot be written, which rolls the change back.
void record(Store& store, const QString& who, const Change& change);

// The history row of a change as the parameters of one statement that makes the change and
// writes its row together (PostgreSQL): the change's own statement, with RETURNING
// NRINCIDCSOSN, as the source of the row's number. Such a statement is atomic by itself, so
// the change is never stored without its row, and it costs one round trip instead of two.
class Row {
public:
    Row(const QString& who, const Change& change);
    Row(const Row&) = delete;
    Row& operator=(const Row&) = delete;

    // "WITH c AS (changeSql RETURNING NRINCIDCSOSN) INSERT INTO HISTCSOSN ... FROM c": its
    // parameters are changeSql's, then args(). Rows changed: the changed assignments.
    // alsoFromChange: one more part of the same statement that reads c ("k AS (...)"), placed
    // between the two, its parameters between changeSql's and args().
    static QString withChange(const QString& changeSql, const QString& alsoFromChange = {});
    // The row's values but the number, in the order withChange() takes them; they view this
    // row's texts.
    void appendArgs(std::vector<SqlArg>& args) const;

private:
    friend void record(Store& store, const QString& who, const Change& change);

    std::string when_, by_, operation_;
    std::vector<std::optional<std::string>> key_;
    std::string oldValues_, newValues_;
    std::optional<std::string> start_, end_;
};

// GetHistCSOSN's packet: DTALTERACAO, NMUSUARIO, IDOPERACAO, NRINCIDCSOSN, the key columns,
// DSANTIGO, DSNOVO, then the window DTINIVIG, DTFIMVIG; oldest first.
DataPacket ofAssignment(Store& store, qint64 number);
// registration "T": every registration of the company.
DataPacket ofFilter(Store& store, const QString& company, const QString& registration,
                    const QString& direction, const QString& operationType);
// The same rows handed to onRow one at a time as the store reads them, columns in packet order
// (HistoryFields::fields()), none of them held.
void eachOfAssignment(Store& store, qint64 number, const SqlRowHandler& onRow);
void eachOfFilter(Store& store, const QString& company, const QString& registration,
                  const QString& direction, const QString& operationType,
                  const SqlRowHandler& onRow);

// Writes every change since the given time (none: all) as CSV to out (CsvText, with its
// byte-order mark: a spreadsheet opens it as it is and runs no formula from it), a header line
// first: when, who, operation, key (with the window when the row has one), old, new. Returns the
// number of changes written.
int writeCsv(Store& store, const std::optional<QDateTime>& since, FILE* out);

}  // namespace AuditTrail
