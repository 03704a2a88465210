#pragma once

#include "DataPacket.h"

#include <QDateTime>
#include <QString>
#include <cstdio>
#include <optional>

class Store;

// The history of the assignments (table HISTCSOSN): one row per change the server accepted,
// written inside that change's transaction, so that a change is never stored without its row
// nor a row without its change. The database refuses to change or delete history rows.
namespace AuditTrail {

// One accepted change. operation: 'I' insert, 'A' modify, 'E' delete. The key columns are the
// assignment's after the change (before it, for a deletion); oldValues and newValues describe
// the stored columns as "FIELD=value; ..." (empty for none).
struct Change {
    QChar operation;
    std::optional<qint64> number;  // NRINCIDCSOSN; nothing for an insert (looked up by key)
    QString company, registration, direction, operationDirection, operationType;
    std::optional<QString> product, fiscalGroup;
    QString interstate;
    QString oldValues, newValues;
};

// Writes the history row of change; call inside Store::write, after the change's statement.
// Raises StoreError when the row cannot be written, which rolls the change back.
void record(Store& store, const QString& who, const Change& change);

// GetHistCSOSN's packet: DTALTERACAO, NMUSUARIO, IDOPERACAO, NRINCIDCSOSN, the key columns,
// DSANTIGO, DSNOVO; oldest first.
DataPacket ofAssignment(Store& store, qint64 number);
// registration "T": every registration of the company.
DataPacket ofFilter(Store& store, const QString& company, const QString& registration,
                    const QString& direction, const QString& operationType);

// Writes every change since the given time (none: all) as CSV to out, a header line first:
// when, who, operation, key, old, new. Returns the number of changes written.
int writeCsv(Store& store, const std::optional<QDateTime>& since, FILE* out);

}  // namespace AuditTrail
