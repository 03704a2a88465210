#pragma once

#include "DatabaseUrl.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <cstdint>
#include <functional>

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
    // any other exception rolls back and passes on.
    void write(const std::function<bool()>& work);

    // True when the database answers a trivial query; reason tells why not.
    bool ping(QString* reason = nullptr);

    // Drops this thread's connection (after a broken connection; the next use reopens it).
    void closeThreadConnection();

    static constexpr int kBusyTimeoutMs = 30000;

private:
    void configure(QSqlDatabase& db);
    void rollback();

    DatabaseUrl url_;
    uint64_t id_;
};
