#pragma once

#include "DatabaseUrl.h"
#include "SqlArg.h"
#include "SqlRow.h"

#include <QHash>
#include <QString>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <unordered_map>

struct pg_conn;
struct pg_result;

// One connection to PostgreSQL through libpq. Statements are written with ? placeholders,
// prepared on first use and kept by the connection, so that every later call is one round trip
// (Bind/Execute) whose parameters travel apart from the SQL text. Results come in text form,
// read in place with their lengths. Failures raise StoreError, sorted by SQLSTATE.
class PgConnection {
public:
    // Raises StoreError (Unavailable) when the database cannot be reached.
    explicit PgConnection(const DatabaseUrl& url);
    ~PgConnection();
    PgConnection(const PgConnection&) = delete;
    PgConnection& operator=(const PgConnection&) = delete;

    // Runs a statement; returns the rows it changed.
    int64_t execute(const QString& sql, std::span<const SqlArg> args);
    // Runs a query and hands each row of its result to onRow.
    void select(const QString& sql, std::span<const SqlArg> args, const SqlRowHandler& onRow);
    // Runs a query the same way and hands each row to onRow as it arrives (single-row mode),
    // so that the result is never whole in memory and the caller works while the database
    // still sends. If onRow raises, the query is cancelled, the rest of its rows dropped, and
    // the exception passes on.
    void selectStreaming(const QString& sql, std::span<const SqlArg> args,
                         const SqlRowHandler& onRow);
    // Runs SQL without parameters and without preparing it (transaction control, DDL).
    void execDirect(const QString& sql);
    // Ends an open transaction, if any, without its changes.
    void rollback();
    // False once the connection broke.
    bool isOpen() const;
    // Before a statement: false when the connection broke, also when the database ended it
    // while it was idle outside a transaction (what it sent then is read first, without
    // waiting), so that a statement is not sent over a connection known to be dead.
    bool stillOpen();

    // The SQL with each ? outside quotes replaced by $1, $2, ...
    static std::string numbered(const QString& sql);

private:
    struct ResultDeleter {
        void operator()(pg_result* result) const;
    };
    using Result = std::unique_ptr<pg_result, ResultDeleter>;

    Result run(const QString& sql, std::span<const SqlArg> args);
    // The result when it succeeded; raises StoreError otherwise.
    Result checked(pg_result* result);
    // The name of the statement prepared for sql on this connection, prepared on first use.
    const std::string& statement(const QString& sql);

    pg_conn* connection_ = nullptr;
    std::unordered_map<QString, std::string> prepared_;  // SQL -> statement name
};
