#pragma once

#include "DatabaseUrl.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

struct sqlite3;

// The server's database: a SQLite file or a PostgreSQL database, reached through Qt SQL with
// one connection per thread (a Qt SQL connection belongs to the thread that opened it), each
// with its own cache of prepared statements. Writes go through write(): one transaction,
// BEGIN IMMEDIATE on SQLite so that writers queue on the busy timeout instead of failing, and
// retried as a whole on PostgreSQL serialization failures and deadlocks.
class Store {
public:
    explicit Store(DatabaseUrl url);
    ~Store();
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;

    const DatabaseUrl& url() const { return url_; }
    DatabaseUrl::Engine engine() const { return url_.engine(); }
    bool isSqlite() const { return url_.isSqlite(); }

    // This thread's connection, opened on first use. Raises StoreError (Unavailable).
    QSqlDatabase database();
    // The SQLite handle under this thread's connection (SQLite stores only).
    sqlite3* sqliteHandle();

    // A prepared statement of this thread's connection, prepared once and kept. Bind its
    // values, run it with exec(), and finish() it when the rows are read.
    QSqlQuery& statement(const QString& sql);
    // Runs a prepared statement; raises StoreError with the driver's error.
    void exec(QSqlQuery& query);
    // Runs one statement without parameters (DDL, pragmas).
    void execDirect(const QString& sql);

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

    // Drops this thread's connection (after a broken connection; the next use reopens it).
    void closeThreadConnection();

    static constexpr int kBusyTimeoutMs = 30000;

private:
    struct WriteJob;

    void configure(QSqlDatabase& db);
    void finishStatements();
    void rollback();
    void writeAlone(const std::function<bool()>& work, bool singleStatement = false);
    void writeBatch(const std::vector<WriteJob*>& batch);
    void writeShared(const std::vector<WriteJob*>& batch);

    DatabaseUrl url_;
    uint64_t id_;
    // The queue of SQLite writers of this process. Waiting here instead of on SQLite's busy
    // timeout (which polls with sleeps of 1 to 100 ms) wakes a writer as soon as its turn
    // comes; the busy timeout is left for writers of other processes.
    std::mutex queueMutex_;
    std::condition_variable queueDone_;
    std::vector<WriteJob*> queue_;
    bool batchRunning_ = false;
};
