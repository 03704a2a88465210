/*
 * Runs SQL on a SQLite handle it does not own. execute() and select() get a bound statement from
 * prepared(), which compiles each distinct SQL text once, and step it to the end under a Reset
 * guard. Failed calls go through fail(), which throws with the handle's current error;
 * execDirect() and rollback() bypass the statement cache.
 */
#include "SqliteConnection.h"

#include "StoreError.h"

#include <sqlite3.h>

namespace {

// Resets a statement when its run ends, however it ends.
struct Reset {
    sqlite3_stmt* statement;
    ~Reset() {
        sqlite3_reset(statement);
        sqlite3_clear_bindings(statement);
    }
};

}  // namespace

SqliteConnection::~SqliteConnection() {
    for (auto& [sql, statement] : statements_) sqlite3_finalize(statement);
}

void SqliteConnection::fail() {
    throw StoreError::fromSqlite(sqlite3_extended_errcode(db_),
                                 QString::fromUtf8(sqlite3_errmsg(db_)));
}

sqlite3_stmt* SqliteConnection::prepared(const QString& sql, std::span<const SqlArg> args) {
    auto it = statements_.find(sql);
    if (it == statements_.end()) {
        const QByteArray utf8 = sql.toUtf8();
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v3(db_, utf8.constData(), int(utf8.size()), SQLITE_PREPARE_PERSISTENT,
                               &statement, nullptr) != SQLITE_OK)
            fail();
        it = statements_.emplace(sql, statement).first;
    }
    sqlite3_stmt* statement = it->second;
    for (size_t i = 0; i < args.size(); ++i) {
        // A null pointer would bind NULL: the empty text needs a real one.
        const std::string_view text = args[i].text();
        // Parameters count from 1, so args[0] binds to the first. SQLITE_STATIC makes no copy: the
        // caller's bytes must outlive the run, until Reset drops the bindings.
        const int rc = args[i].isNull() ? sqlite3_bind_null(statement, int(i) + 1)
                                        : sqlite3_bind_text(statement, int(i) + 1,
                                                            text.empty() ? "" : text.data(),
                                                            int(text.size()), SQLITE_STATIC);
        if (rc != SQLITE_OK) {
            // The callers' Reset does not exist yet, so the arguments bound so far are dropped
            // here.
            sqlite3_clear_bindings(statement);
            fail();
        }
    }
    return statement;
}

int64_t SqliteConnection::execute(const QString& sql, std::span<const SqlArg> args) {
    sqlite3_stmt* statement = prepared(sql, args);
    Reset reset{statement};
    int rc;
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
    }
    if (rc != SQLITE_DONE)
        fail();
    return sqlite3_changes64(db_);
}

void SqliteConnection::select(const QString& sql, std::span<const SqlArg> args,
                              const SqlRowHandler& onRow) {
    sqlite3_stmt* statement = prepared(sql, args);
    Reset reset{statement};
    int rc;
    // One SqlRow serves every step, since it reads the statement's current row. onRow must not run
    // the same SQL text here: it would get this statement in mid-run.
    const SqlRow row = SqlRow::ofSqlite(statement);
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW) onRow(row);
    if (rc != SQLITE_DONE)
        fail();
}

void SqliteConnection::execDirect(const QString& sql) {
    if (sqlite3_exec(db_, sql.toUtf8().constData(), nullptr, nullptr, nullptr) != SQLITE_OK)
        fail();
}

void SqliteConnection::rollback() {
    // Autocommit is off only inside a transaction; SQLite ends some itself on errors, leaving
    // nothing to roll back.
    if (!sqlite3_get_autocommit(db_))
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
}
