#pragma once

#include "DatabaseUrl.h"
#include "SqlArg.h"
#include "SqlRow.h"
#include "StoreLimits.h"

#include <QHash>
#include <QString>
#include <chrono>
#include <cstdint>
#include <future>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>

struct pg_conn;
struct pg_result;

// One connection to PostgreSQL through libpq. Statements are written with ? placeholders,
// prepared on first use and kept by the connection, so that every later call is one round trip
// (Bind/Execute) whose parameters travel apart from the SQL text. Results come in text form,
// read in place with their lengths. Failures raise StoreError, sorted by SQLSTATE.
//
// Every wait for the database is bounded by the thread's call deadline (CallDeadline): a
// statement still running then is cancelled at the database (StoreError::Kind::Timeout), and
// a connection that does not even answer the cancel is closed, which ends its transaction. A
// statement is not sent at all once the deadline has passed. The socket has TCP keepalive, so
// that a connection whose link was cut is found dead; limits sets the statement and lock
// timeouts of the session.
class PgConnection {
public:
    // Raises StoreError (Unavailable) when the database cannot be reached.
    explicit PgConnection(const DatabaseUrl& url, const StoreLimits& limits = {});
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
    // Commits the open transaction: refused (Timeout, the caller rolls back) once the deadline
    // has passed; a commit sent is never cancelled, and one left unanswered past the deadline
    // raises Kind::Unknown, since it may have been applied.
    void commit();
    // Ends an open transaction, if any, without its changes.
    void rollback();
    // False once the connection broke.
    bool isOpen() const;
    // Before a statement: false when the connection broke, also when the database ended it
    // while it was idle outside a transaction (what it sent then is read first, without
    // waiting), so that a statement is not sent over a connection known to be dead.
    bool stillOpen();

    // After LISTEN on this connection: true when a notification arrived since the last call.
    // Reads only what has reached the socket already, never waiting for the database; raises
    // StoreError (Unavailable) when the connection broke.
    bool takeNotifications();

    // The SQL with each ? outside quotes replaced by $1, $2, ...
    static std::string numbered(const QString& sql);

private:
    struct ResultDeleter {
        void operator()(pg_result* result) const;
    };
    using Result = std::unique_ptr<pg_result, ResultDeleter>;

    using Clock = std::chrono::steady_clock;
    // After a query was sent: waits for its results, bounded by the call's deadline, and
    // returns the last (an error result wins), as PQexec does. cancellable: a statement past
    // the deadline is cancelled; otherwise (a commit) it is waited for a moment longer.
    Result awaitResult(bool sent, bool cancellable = true);
    // Waits until libpq can hand the next result without blocking; false when until came
    // first.
    bool waitReady(std::optional<Clock::time_point> until);
    // Asks the database to cancel the statement in progress, on a thread of its own: the
    // cancel opens a connection of its own, which a cut link could hold for long.
    void sendCancel();
    // Before the next statement after a cancel: waits (briefly) until the cancel has reached the
    // database. A cancel still on its way could otherwise stop the next statement instead of the
    // one it was sent for; when it does not arrive in time the connection is closed.
    void settleCancel();
    std::future<void> cancelSent_;
    // The statement did not end in time even after its cancel: the connection is closed (the
    // database then ends its transaction) and the error raised.
    [[noreturn]] void abandon(bool outcomeKnown);
    // Before anything is sent: settles a cancel still on its way, and raises Timeout once the
    // call's deadline has passed.
    void checkDeadline();
    Result run(const QString& sql, std::span<const SqlArg> args);
    // The result when it succeeded; raises StoreError otherwise.
    Result checked(pg_result* result);
    // The name of the statement prepared for sql on this connection, prepared on first use.
    const std::string& statement(const QString& sql);

    // The database's last word on a connection it ends (a FATAL error: terminated by an
    // administrator, the server shutting down) reaches an idle connection as a notice, and the
    // end of the stream may come a moment later: the notice alone marks the connection ended.
    static void noticed(void* self, const pg_result* notice);
    bool endedByDatabase_ = false;
    void (*passNotice_)(void*, const pg_result*) = nullptr;  // libpq's own: it logs the notice

    pg_conn* connection_ = nullptr;
    std::unordered_map<QString, std::string> prepared_;  // SQL -> statement name
};
