// Readiness apart from liveness: /health/ready tells a load balancer whether to send calls (503
// under a lock that holds writes back, on a read-only database, once SIGTERM came), while
// /health/live and /health answer as long as the process and a read do.
#include "EachStoreTest.h"
#include "ServerProcess.h"
#include "Store.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <csignal>
#include <thread>

namespace {

using namespace std::chrono_literals;

const std::string kRead =
    R"({"jsonrpc":"2.0","id":1,"method":"GetCSOSN","params":["01","T","S","01"]})";

int status(const ServerProcess& server, const char* path) {
    httplib::Client c(server.host().toStdString(), server.port());
    c.set_read_timeout(30, 0);
    auto response = c.Get(path);
    return response ? response->status : -1;
}

class ReadinessTest : public EachStoreTest {};

TEST_P(ReadinessTest, NotReadyWhileALockHoldsWritesBackAndReadyAgainAfter) {
    ServerProcess server({QStringLiteral("--db"), db->url()});
    EXPECT_EQ(status(server, "/health/ready"), 200);

    Store session(DatabaseUrl::parse(db->url()));
    if (db->kind() == TestStore::Kind::Sqlite) {
        session.execDirect(QStringLiteral("BEGIN IMMEDIATE"));
    } else {
        // Reads go on under this lock; writes wait for it.
        session.execDirect(QStringLiteral("BEGIN"));
        session.execDirect(QStringLiteral("LOCK TABLE INCIDCSOSN IN EXCLUSIVE MODE"));
    }
    EXPECT_EQ(status(server, "/health/ready"), 503);
    EXPECT_EQ(status(server, "/health/live"), 200);
    EXPECT_EQ(status(server, "/health"), 200);  // as it always was: the database answers reads
    session.execDirect(QStringLiteral("ROLLBACK"));
    EXPECT_EQ(status(server, "/health/ready"), 200);
}

TEST(Readiness, AReadOnlyDatabaseIsNotReady) {
    if (TestStore::postgresUrl().isEmpty())
        GTEST_SKIP() << TestStore::postgresSkipReason();
    TestStore db(TestStore::Kind::Postgres);
    // Every new session of the database is read-only, as on a standby.
    db.exec(
        QStringLiteral("DO $$ BEGIN EXECUTE format('ALTER DATABASE %I SET "
                       "default_transaction_read_only = on', current_database()); END $$"));
    ServerProcess server({QStringLiteral("--db"), db.url()});
    EXPECT_EQ(status(server, "/health"), 200);
    EXPECT_EQ(status(server, "/health/ready"), 503);
    EXPECT_EQ(status(server, "/health/live"), 200);
    EXPECT_TRUE(server.log().contains(u"não pronto")) << server.log().toStdString();
}

// On SIGTERM, on each store: ready turns 503 at once while calls are still served, the listener
// closes once the drain time is over, and the process ends by itself.
TEST_P(ReadinessTest, OnSigtermReadyTurnsFirstAndCallsAreServedUntilTheDrainEnds) {
    ServerProcess server(
        {QStringLiteral("--db"), db->url(), QStringLiteral("--drain-time"), QStringLiteral("3")});
    httplib::Client c(server.host().toStdString(), server.port());
    ASSERT_EQ(status(server, "/health/ready"), 200);

    ASSERT_EQ(::kill(server.pid(), SIGTERM), 0);
    const auto signalled = std::chrono::steady_clock::now();
    int ready = 200;
    for (const auto until = signalled + 1s;
         ready == 200 && std::chrono::steady_clock::now() < until;
         std::this_thread::sleep_for(20ms))
        ready = status(server, "/health/ready");
    EXPECT_EQ(ready, 503) << "within 1 s of SIGTERM";
    // Still listening and serving during the drain.
    auto call = c.Post("/FIS41730.rdmCSOSN", kRead, "application/json");
    ASSERT_TRUE(call);
    EXPECT_EQ(call->status, 200);
    EXPECT_EQ(status(server, "/health/live"), 200);

    // After the drain the process ends of itself: no second signal.
    bool ended = false;
    for (const auto until = signalled + 15s; !ended && std::chrono::steady_clock::now() < until;
         std::this_thread::sleep_for(50ms))
        ended = !server.running();
    EXPECT_TRUE(ended) << server.log().toStdString();
    EXPECT_GE(std::chrono::steady_clock::now() - signalled, 3s) << "not before the drain time";
    EXPECT_EQ(status(server, "/health/live"), -1) << "the listener is closed";
    EXPECT_EQ(server.stop(), 0);
}

CSOSN_ON_EACH_STORE(ReadinessTest);

}  // namespace
