#pragma once

#include "DatabaseUrl.h"
#include "Store.h"

#include <QString>
#include <QTemporaryDir>
#include <memory>
#include <ostream>
#include <string>

// A fresh store for one test: a SQLite file in a temporary folder, or a PostgreSQL database
// of its own created on the server named by CSOSN_TEST_PG (and dropped afterwards), so that
// tests may run in parallel. The schema is always in place; the rows are the tests' seed
// (TestSeed.h) unless asked otherwise.
class TestStore {
public:
    enum class Kind { Sqlite, Postgres };
    enum class Rows {
        None,  // the schema alone
        Seed,  // the rows of TestSeed.h
        Demo,  // the shipped demonstration data (its own test, and the benchmarks' background)
    };

    explicit TestStore(Kind kind, Rows rows = Rows::Seed);
    // On the given PostgreSQL server (an empty address: a SQLite file), for programs that name
    // their server themselves.
    TestStore(const QString& postgresServer, Rows rows);
    ~TestStore();
    TestStore(const TestStore&) = delete;
    TestStore& operator=(const TestStore&) = delete;

    // The PostgreSQL server of the test run, empty when the run has none.
    static QString postgresUrl();
    // Why a PostgreSQL test does not run, for GTEST_SKIP.
    static const char* postgresSkipReason();

    Kind kind() const { return kind_; }
    // The address to give csosn-server (password included, as the run's address has it).
    const QString& url() const { return url_; }
    Store& store() { return *store_; }

    // Every assignment, one text per row ordered by number: to tell whether a call changed
    // anything.
    QStringList snapshot();
    int count();
    // Runs one statement on the test's own connection (fixture set-up).
    void exec(const QString& sql);

private:
    Kind kind_;
    QString url_;
    QString pgServer_;
    QString pgDatabase_;
    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<Store> store_;
};

std::string storeName(TestStore::Kind kind);
// How test names show the store.
inline void PrintTo(TestStore::Kind kind, std::ostream* os) {
    *os << storeName(kind);
}
