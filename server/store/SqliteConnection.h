#pragma once

#include "SqlArg.h"
#include "SqlRow.h"

#include <QHash>
#include <QString>
#include <cstdint>
#include <span>
#include <unordered_map>

struct sqlite3;
struct sqlite3_stmt;

// Statements on a SQLite handle through the library's own calls: each SQL text is prepared
// once and kept, bound with text parameters, and reset as soon as it ran, so that no statement
// holds a read transaction open between calls. The handle belongs to the caller.
class SqliteConnection {
public:
    explicit SqliteConnection(sqlite3* handle) : db_(handle) {}
    ~SqliteConnection();
    SqliteConnection(const SqliteConnection&) = delete;
    SqliteConnection& operator=(const SqliteConnection&) = delete;

    sqlite3* handle() const { return db_; }

    // Runs a statement; returns the rows it changed.
    int64_t execute(const QString& sql, std::span<const SqlArg> args);
    // Runs a query and hands each row to onRow.
    void select(const QString& sql, std::span<const SqlArg> args, const SqlRowHandler& onRow);
    // Runs SQL without parameters and without keeping it (DDL, pragmas).
    void execDirect(const QString& sql);
    // Ends an open transaction, if any, without its changes.
    void rollback();

private:
    sqlite3_stmt* prepared(const QString& sql, std::span<const SqlArg> args);
    [[noreturn]] void fail();

    sqlite3* db_;
    std::unordered_map<QString, sqlite3_stmt*> statements_;
};
