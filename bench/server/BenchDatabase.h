#pragma once

#include "DatabaseUrl.h"
#include "TestStore.h"

#include <QString>
#include <QTemporaryDir>
#include <memory>
#include <string>

class Store;
struct pg_conn;

// A database for one benchmark run: the tests' store fixture (a SQLite file in a temporary
// folder, or a PostgreSQL database of its own on the given server, dropped at the end) with the
// schema, the demo data and `extraProducts` more products (internal codes 1000000000 + i), so
// that benchmarks have keys to spare.
class BenchDatabase {
public:
    // postgresServer empty: SQLite.
    BenchDatabase(const QString& postgresServer, int extraProducts);

    const QString& url() const { return database_.url(); }
    const DatabaseUrl& parsed() const { return parsed_; }
    bool isSqlite() const { return parsed_.isSqlite(); }
    Store& store() { return database_.store(); }

    // Adds the given number of assignments of company 01, exit, operation type 01
    // (ten registrations times the extra products times both interstate flags, most with a
    // fiscal group); needs extraProducts >= rows / 20.
    void fillAssignments(int rows);

    // A libpq connection of the benchmark's own to this PostgreSQL database (a baseline's),
    // with the statement `sql` ($1 placeholders) prepared as `name`; exits on failure.
    pg_conn* connectLibpq(const char* name, const std::string& sql) const;

    // PostgreSQL: why a commit may be answered before it reaches the disk ("fsync=off",
    // "synchronous_commit=off"), empty when every commit is flushed first.
    QString notDurable() const;

    static QString extraProduct(int i) { return QString::number(1000000000LL + i); }

private:
    TestStore database_;
    DatabaseUrl parsed_;
};
