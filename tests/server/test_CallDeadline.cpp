// A call's database work ends at the call's deadline: under a lock that another session holds,
// the call is answered with a clear message while the lock is still held, and nothing of it is
// applied once the lock goes; past the queue of waiting calls a call is refused at once.
#include "AssignmentRow.h"
#include "EachStoreTest.h"
#include "PacketCodec.h"
#include "PrometheusText.h"
#include "ServerProcess.h"
#include "Store.h"
#include "TestSeed.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <future>
#include <thread>

namespace {

using namespace std::chrono_literals;

const std::string kPath = "/FIS41730.rdmCSOSN";

std::string call(const std::string& method, const std::string& params) {
    return "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"" + method + "\",\"params\":" + params + "}";
}

std::string insertOf(const QString& product) {
    AssignmentRow a;
    a.product = product;
    a.group = Seed::kCleaningGroup;
    return call("SetCSOSN", "[" + PacketCodec::encode(AssignmentRow::insert(a)) + ",\"\",\"" +
                                product.toStdString() + "\"]");
}

const std::string kRead = call("GetCSOSN", "[\"01\",\"T\",\"S\",\"01\"]");

httplib::Result post(const ServerProcess& server, const std::string& body,
                     const httplib::Headers& headers = {}) {
    httplib::Client c(server.host().toStdString(), server.port());
    c.set_read_timeout(60, 0);
    return c.Post(kPath, headers, body, "application/json");
}

PacketCodec::ServerResult resultOf(const httplib::Result& response) {
    if (!response)
        throw std::runtime_error("no answer: " + httplib::to_string(response.error()));
    EXPECT_EQ(response->status, 200);
    return PacketCodec::decodeRpcResponse(response->body);
}

// A second session that holds what the server's writes need: SQLite's write lock, or an
// exclusive lock on the assignments' table, which stops PostgreSQL's reads of it too.
class HeldLock {
public:
    HeldLock(const TestStore& db) : session_(DatabaseUrl::parse(db.url())) {
        if (db.kind() == TestStore::Kind::Sqlite) {
            session_.execDirect(QStringLiteral("BEGIN IMMEDIATE"));
        } else {
            session_.execDirect(QStringLiteral("BEGIN"));
            session_.execDirect(QStringLiteral("LOCK TABLE INCIDCSOSN IN ACCESS EXCLUSIVE MODE"));
        }
    }
    void release() { session_.execDirect(QStringLiteral("ROLLBACK")); }

private:
    Store session_;
};

bool isDeadlineMessage(const QString& message) {
    return message.contains(QStringLiteral("no prazo da chamada")) &&
           message.contains(QStringLiteral("não foi feita"));
}

class CallDeadlineTest : public EachStoreTest {};

TEST_P(CallDeadlineTest, AWriteUnderAHeldLockEndsAtItsDeadlineAndIsNeverAppliedAfter) {
    // The lock timeout is longer than the call's: the call's own deadline has to end it.
    ServerProcess server({QStringLiteral("--db"), db->url(), QStringLiteral("--call-timeout"),
                          QStringLiteral("1.5"), QStringLiteral("--lock-timeout"),
                          QStringLiteral("60")});
    const QStringList before = db->snapshot();
    HeldLock lock(*db);

    // The client's own, shorter wait bounds the call too.
    const httplib::Headers waitsLess = {{"X-Call-Timeout", "1000"}};
    for (const httplib::Headers& headers : {httplib::Headers{}, waitsLess}) {
        const PacketCodec::ServerResult refused =
            resultOf(post(server, insertOf(Seed::kFreeProduct), headers));
        EXPECT_FALSE(refused.ok);
        EXPECT_TRUE(isDeadlineMessage(refused.message)) << refused.message.toStdString();
    }
    if (db->kind() == TestStore::Kind::Postgres) {
        // A read waiting for the lock is cancelled at the database as well.
        const PacketCodec::ServerResult read = resultOf(post(server, kRead));
        EXPECT_FALSE(read.ok);
        EXPECT_TRUE(isDeadlineMessage(read.message)) << read.message.toStdString();
    }

    // The answers came while the lock was still held; once it goes, nothing may follow.
    lock.release();
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(db->snapshot(), before);

    // The server's connections are fit for the next calls.
    const PacketCodec::ServerResult stored = resultOf(post(server, insertOf(Seed::kFreeProduct)));
    EXPECT_TRUE(stored.ok) << stored.message.toStdString();
    EXPECT_EQ(db->count(), before.size() + 1);
    EXPECT_TRUE(resultOf(post(server, kRead)).ok);
}

// A read given up midway (its row handler raised) is cancelled at the database; the cancel
// must stop that read only, never the statement that the connection runs next.
TEST_P(CallDeadlineTest, AReadGivenUpMidwayLeavesTheNextStatementAlone) {
    Store store(DatabaseUrl::parse(db->url()));
    const QString twoRows = QStringLiteral(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2) "
        "SELECT i FROM n");
    // Long enough for a cancel still on its way to land in it.
    const QString slowCount = QStringLiteral(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 300000) "
        "SELECT count(*) FROM n");
    struct GivenUp {};
    for (int round = 0; round < 10; ++round) {
        EXPECT_THROW(store.selectStreaming(twoRows, std::span<const SqlArg>(),
                                           [](const SqlRow&) { throw GivenUp{}; }),
                     GivenUp);
        long long counted = 0;
        EXPECT_NO_THROW(
            store.select(slowCount, {}, [&](const SqlRow& row) { counted = row.number(0); }))
            << "round " << round;
        EXPECT_EQ(counted, 300000) << "round " << round;
    }
}

TEST_P(CallDeadlineTest, PastTheQueueACallIsRefusedAtOnceAndCounted) {
    const std::string token = "deadline-t0ken-0123456789abcdefghij";
    const httplib::Headers authorized = {{"Authorization", "Bearer " + token}};
    ServerProcess server(
        {QStringLiteral("--db"), db->url(), QStringLiteral("--threads"), QStringLiteral("1"),
         QStringLiteral("--max-queue"), QStringLiteral("1"), QStringLiteral("--call-timeout"),
         QStringLiteral("20"), QStringLiteral("--lock-timeout"), QStringLiteral("60")},
        {{QStringLiteral("CSOSN_SERVER_TOKEN"), QString::fromStdString(token)}});
    httplib::Client observer(server.host().toStdString(), server.port());
    const auto gauge = [&](const char* name) {
        auto response = observer.Get("/metrics", authorized);
        if (!response || response->status != 200)
            throw std::runtime_error("GET /metrics failed");
        return PrometheusText(response->body).value(name);
    };
    const auto waitFor = [&](const char* name, double value) {
        for (int i = 0; i < 500 && gauge(name) != value; ++i) std::this_thread::sleep_for(10ms);
        ASSERT_EQ(gauge(name), value) << name;
    };

    HeldLock lock(*db);
    // One call holds the only worker, the next one waits in the queue.
    auto first = std::async(std::launch::async, [&] {
        return post(server, insertOf(Seed::kFreeProducts[0]), authorized);
    });
    waitFor("csosn_calls_in_progress", 1);
    auto second = std::async(std::launch::async, [&] {
        return post(server, insertOf(Seed::kFreeProducts[1]), authorized);
    });
    waitFor("csosn_calls_queued", 1);

    // The queue is full: the answer comes at once, while the lock still holds the others.
    const httplib::Result busy = post(server, kRead, authorized);
    ASSERT_TRUE(busy);
    EXPECT_EQ(busy->status, 503);
    EXPECT_EQ(busy->get_header_value("Retry-After"), "1");
    EXPECT_NE(busy->body.find("ocupado; tente novamente"), std::string::npos) << busy->body;
    EXPECT_EQ(gauge("csosn_refusals_total{cause=\"busy\"}"), 1);
    // Health checks and metrics have workers of their own: they answer all along.
    EXPECT_EQ(observer.Get("/health", authorized)->status, 200);

    lock.release();
    EXPECT_TRUE(resultOf(first.get()).ok);
    EXPECT_TRUE(resultOf(second.get()).ok);
}

}  // namespace

CSOSN_ON_EACH_STORE(CallDeadlineTest);
