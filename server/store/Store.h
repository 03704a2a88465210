#pragma once

#include "DatabaseUrl.h"
#include "SqlArg.h"
#include "SqlRow.h"
#include "StoreLimits.h"

#include <QSqlDatabase>
#include <QString>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <mutex>
#include <span>
#include <vector>

struct sqlite3;
struct StoreConnection;
class PgConnection;

// The server's database: a SQLite file or a PostgreSQL database, with one connection per
// thread, each with its own prepared statements. SQLite is opened through Qt SQL and its
// statements run through the SQLite library on that handle; PostgreSQL is reached through
// libpq. Statements are written once for both engines with ? placeholders and text parameters.
// Writes go through write(): one transaction, BEGIN IMMEDIATE on SQLite so that writers queue
// on the busy timeout instead of failing, and retried as a whole on PostgreSQL serialization
// failures and deadlocks.
//
// All of it is bounded by the calling thread's call deadline (CallDeadline): statements past
// it are cancelled, waits for locks and for a busy SQLite file end at it, and a transaction
// whose deadline passed rolls back instead of committing (StoreError::Kind::Timeout).
class Store {
public:
    explicit Store(DatabaseUrl url, StoreLimits limits = {});
    ~Store();
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;

    const DatabaseUrl& url() const { return url_; }
    DatabaseUrl::Engine engine() const { return url_.engine(); }
    bool isSqlite() const { return url_.isSqlite(); }

    // Runs a statement of this thread's connection, prepared on first use and kept; returns
    // the rows it changed. Raises StoreError.
    int64_t execute(const QString& sql, std::span<const SqlArg> args = {});
    int64_t execute(const QString& sql, std::initializer_list<SqlArg> args) {
        return execute(sql, std::span<const SqlArg>(args.begin(), args.size()));
    }
    // Runs a query the same way and hands every row to onRow, in order.
    void select(const QString& sql, std::span<const SqlArg> args, const SqlRowHandler& onRow);
    void select(const QString& sql, std::initializer_list<SqlArg> args,
                const SqlRowHandler& onRow) {
        select(sql, std::span<const SqlArg>(args.begin(), args.size()), onRow);
    }
    // A query whose result may be large, each row handed on as it is read, so that the result
    // is never whole in memory (PostgreSQL: single-row mode; SQLite: as select()). If onRow
    // raises, the query stops there and the exception passes on.
    void selectStreaming(const QString& sql, std::span<const SqlArg> args,
                         const SqlRowHandler& onRow);
    // Runs one statement without parameters and without keeping it (DDL, pragmas).
    void execDirect(const QString& sql);

    // A Qt SQL connection to the same database for this thread, for SQL that the screen's
    // record sets run (their :NAME placeholders). On SQLite it is the store's own connection;
    // on PostgreSQL one of its own, opened on first use.
    QSqlDatabase database();

    // Runs work inside one transaction; work returns true to commit, false to roll back.
    // Transient conflicts run it again from the start (so work must set its results afresh);
    // any other exception rolls back and passes on. work may run on another thread of the
    // same process (see below), and must not call write() itself.
    //
    // SQLite has one writer at a time and every commit waits for the disk. Writers of this
    // process therefore queue, and whoever finds no transaction running applies everything
    // queued in one transaction with a savepoint per work: each work still stands or falls
    // alone, and all of them share one commit. Every caller returns after that commit.
    //
    // singleStatement: work runs one statement. On PostgreSQL that statement is then its own
    // transaction (autocommit), which saves the round trips of BEGIN and COMMIT.
    void write(const std::function<bool()>& work, bool singleStatement = false);

    // True when the database answers a trivial query; reason tells why not.
    bool ping(QString* reason = nullptr);
    // True when a write to table could start now: a write transaction opens (SQLite: takes
    // the file's write lock) and, on PostgreSQL, takes the lock that writes to table take. A
    // read-only database (a standby), a lock that holds writes back past the thread's
    // deadline, or a database out of reach answer false; nothing is written either way.
    bool writable(const QString& table, QString* reason = nullptr);

    // Drops this thread's connection (after a broken connection; the next use reopens it).
    void closeThreadConnection();

    const StoreLimits& limits() const { return limits_; }

    static constexpr int kBusyTimeoutMs = 30000;
    // The pause after a failed open of a PostgreSQL connection: the first, then doubling up to
    // the cap (each with jitter between half and all of it).
    static constexpr int kReopenFirstMs = 100;
    static constexpr int kReopenCapMs = 5000;

private:
    struct WriteJob;

    StoreConnection& connection();
    QSqlDatabase openQt();
    void rollback();
    // Runs run() on this thread's connection; a lost connection is dropped before the error
    // passes on, so that the next call opens a new one.
    template <typename Run>
    auto guarded(Run&& run);
    void writeAlone(const std::function<bool()>& work, bool singleStatement = false);
    void writeBatch(const std::vector<WriteJob*>& batch);
    void writeShared(const std::vector<WriteJob*>& batch);
    void commit();
    // A new PostgreSQL connection, or Unavailable at once while the pause after failed opens
    // runs.
    std::unique_ptr<PgConnection> openPostgres();

    DatabaseUrl url_;
    StoreLimits limits_;
    std::atomic<int64_t> reopenAfter_{0};  // steady clock, ms: no open before this
    std::atomic<int> failedOpens_{0};
    uint64_t id_;
    // The queue of SQLite writers of this process. Waiting here instead of on SQLite's busy
    // timeout (which polls with sleeps of 1 to 100 ms) wakes a writer as soon as its turn
    // comes; the busy timeout is left for writers of other processes.
    std::mutex queueMutex_;
    std::condition_variable queueDone_;
    std::vector<WriteJob*> queue_;
    bool batchRunning_ = false;
};
