#pragma once

#include "DatabaseUrl.h"
#include "Exception.h"

class QSqlError;

// A failure of the store, sorted by what the caller does about it: a duplicate key and a
// foreign key become answers of their own, a transient conflict is retried, the rest is
// reported. message() is meant for the user; detail() (the driver's text) only for the log.
class StoreError : public Exception {
public:
    enum class Kind {
        Unavailable,  // the database cannot be opened or reached
        Unique,       // a unique index refused the row
        Exclusion,    // an exclusion constraint refused the row (two windows of one key overlap)
        ForeignKey,   // a foreign key refused the row or its removal
        Transient,    // serialization failure, deadlock, lock timeout: try the transaction again
        Timeout,      // the call's deadline passed: cancelled at the database, nothing applied
        Unknown,      // the deadline passed while a commit was on its way: it may have been applied
        Other,
    };

    StoreError(Kind kind, QString message, QString detail = {})
        : Exception(std::move(message)), kind_(kind), detail_(std::move(detail)) {}

    Kind kind() const { return kind_; }
    const QString& detail() const { return detail_; }

    // Sorts a driver error by its SQLite result code or PostgreSQL SQLSTATE.
    static StoreError fromSql(const QSqlError& error, DatabaseUrl::Engine engine);
    // An error of the SQLite library: its extended result code and message.
    static StoreError fromSqlite(int extendedCode, const QString& text);
    // An error of libpq: the SQLSTATE (empty when the server sent none) and the message;
    // connectionLost when the connection broke under the statement.
    static StoreError fromPostgres(const QString& sqlState, const QString& text,
                                   bool connectionLost);

    // The call's deadline passed before its work was done; nothing of it was applied.
    static StoreError timedOut(const QString& detail);
    // The deadline passed with a commit sent and unanswered: whether it was applied is unknown.
    static StoreError outcomeUnknown(const QString& detail);

private:
    // The error of a kind with the user's message for it and the driver's text as detail.
    static StoreError classified(Kind kind, const QString& detail);

    Kind kind_;
    QString detail_;
};
