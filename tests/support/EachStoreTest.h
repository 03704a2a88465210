#pragma once

#include "TestStore.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

// A test that runs once on each store: on SQLite, and on PostgreSQL when CSOSN_TEST_PG names a
// server (skipped otherwise), each time on a fresh store `db` with the seed's rows (or those
// storeRows() names). A fixture that sets up more calls EachStoreTest::SetUp() first and returns
// when the test was skipped. CSOSN_ON_EACH_STORE(Fixture) instantiates its tests.
class EachStoreTest : public ::testing::TestWithParam<TestStore::Kind> {
protected:
    void SetUp() override {
        if (GetParam() == TestStore::Kind::Postgres && TestStore::postgresUrl().isEmpty())
            GTEST_SKIP() << TestStore::postgresSkipReason();
        db = std::make_unique<TestStore>(GetParam(), storeRows());
    }
    virtual TestStore::Rows storeRows() const { return TestStore::Rows::Seed; }

    std::unique_ptr<TestStore> db;
};

// The test names end in the store: Stores/Fixture.Test/SQLite, .../PostgreSQL.
inline std::string storeTestName(const ::testing::TestParamInfo<TestStore::Kind>& info) {
    return storeName(info.param);
}

#define CSOSN_ON_EACH_STORE(Fixture)                                                            \
    INSTANTIATE_TEST_SUITE_P(                                                                   \
        Stores, Fixture, ::testing::Values(TestStore::Kind::Sqlite, TestStore::Kind::Postgres), \
        storeTestName)
