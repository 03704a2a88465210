// A large GetCSOSN answer streamed while its rows are read, between a real csosn-server process
// and the host's connection: the same text as an answer written whole, in chunks (over TLS too); a
// failure after the first chunk reaches the client as a failed call, never as a shorter record set;
// a client that stops reading holds a worker only until the write deadline.
#include "CsosnModule.h"
#include "Exception.h"
#include "PacketCodec.h"
#include "RawSocket.h"
#include "ServerProcess.h"
#include "Store.h"
#include "TNetConnection.h"
#include "TestCertificate.h"
#include "TestSeed.h"
#include "TestStore.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <QTemporaryDir>

#include <chrono>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;
using Kind = TestStore::Kind;

const std::string kPath = "/FIS41730.rdmCSOSN";
const std::string kGet =
    R"({"jsonrpc":"2.0","id":1,"method":"GetCSOSN","params":["01","T","S","01"]})";
// One registration's few rows.
const std::string kFewRows = R"({"jsonrpc":"2.0","id":1,"method":"GetCSOSN","params":["01",)"
                             R"("111000000001","S","01"]})";
const std::vector<TNetConnection::Arg> kArgs = {QStringLiteral("01"), QStringLiteral("T"),
                                                QStringLiteral("S"), QStringLiteral("01")};

// rows more assignments of company 01, exit, operation type 01: ten registrations, a product
// for every twenty rows, both interstate flags.
void fill(TestStore& db, int rows) {
    const QString series = QStringLiteral(
                               "WITH RECURSIVE g(n) AS (SELECT 0 UNION ALL SELECT n + 1 FROM g "
                               "WHERE n < %1) ")
                               .arg(rows - 1);
    db.exec(
        QStringLiteral("INSERT INTO INSCRESTAD SELECT '01', '7000' || CAST(n AS TEXT), "
                       "'12345678000195', 'Filial', 'SP', 'J' FROM (SELECT 0 AS n UNION ALL "
                       "SELECT 1 UNION ALL SELECT 2 UNION ALL SELECT 3 UNION ALL SELECT 4 "
                       "UNION ALL SELECT 5 UNION ALL SELECT 6 UNION ALL SELECT 7 UNION ALL "
                       "SELECT 8 UNION ALL SELECT 9) AS r"));
    db.exec(series + QStringLiteral("INSERT INTO PRODUTO (CDPRODUTO, CDARVPROD, NMPRODUTO, "
                                    "CDNVPRODUTO, IDPRODCOMISS) SELECT 'T' || CAST(n AS TEXT), "
                                    "'9' || CAST(n AS TEXT), 'Produto \"' || CAST(n AS TEXT) || "
                                    "'\" de teste', '3', NULL FROM g WHERE n <= %1")
                         .arg(rows / 20));
    db.exec(series +
            QStringLiteral("INSERT INTO INCIDCSOSN (CDEMPRESA, CDINSCESTA, IDENTSAICSOSN, "
                           "IDENTRSAIDOP, CDTIPOOPER, CDPRODUTO, CDGRUPOFISC, IDCSOSNINTEREST, "
                           "CDFISCOPERSN) SELECT '01', '7000' || CAST(n % 10 AS TEXT), 'S', 'S', "
                           "'01', 'T' || CAST(n / 20 AS TEXT), NULL, CASE WHEN (n / 10) % 2 = 0 "
                           "THEN 'N' ELSE 'S' END, '101' FROM g"));
    if (db.kind() == Kind::Postgres)
        db.exec(QStringLiteral("ANALYZE"));
}

// A line of /proc/PID/status, in KiB.
long statusKb(pid_t pid, const char* key) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(key, 0) == 0)
            return std::atol(line.c_str() + std::strlen(key));
    return -1;
}

TNetConnection& connect(TNetConnection& net, const ServerProcess& server) {
    net.SetHost(server.host());
    net.SetPort(server.port());
    net.SetServerName(QStringLiteral("FIS41730.rdmCSOSN"));
    net.ReadTimeoutMs = 60000;
    net.Connect();
    return net;
}

class Streamed : public ::testing::TestWithParam<Kind> {
protected:
    void SetUp() override {
        if (GetParam() == Kind::Postgres && TestStore::postgresUrl().isEmpty())
            GTEST_SKIP() << TestStore::postgresSkipReason();
        db = std::make_unique<TestStore>(GetParam());
    }
    std::unique_ptr<TestStore> db;
};

TEST_P(Streamed, ALargeAnswerIsChunkedAndTheSameTextAsAnAnswerWrittenWhole) {
    fill(*db, 20000);  // about 3 MiB of answer: a dozen pieces
    // The answer as written whole from the packet that the module reads.
    CsosnModule module(db->store());
    const PacketCodec::ServerResult read = module.GetCSOSN(
        QStringLiteral("01"), QStringLiteral("T"), QStringLiteral("S"), QStringLiteral("01"));
    const size_t rows = read.data->rowCount();
    ASSERT_GT(rows, size_t(20000));
    const std::string whole =
        R"({"jsonrpc":"2.0","id":1,"result":)" + PacketCodec::encode(read) + "}";
    ServerProcess server({QStringLiteral("--db"), db->url()});

    httplib::Client http(server.host().toStdString(), server.port());
    http.set_keep_alive(true);
    for (int round = 0; round < 2; ++round) {  // the connection is kept for the next call
        SCOPED_TRACE(round);
        auto answer = http.Post(kPath, kGet, "application/json");
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, 200);
        EXPECT_EQ(answer->get_header_value("Transfer-Encoding"), "chunked");
        EXPECT_FALSE(answer->has_header("Content-Length"));
        EXPECT_EQ(answer->body.size(), whole.size());
        EXPECT_TRUE(answer->body == whole);
    }
    // A small answer keeps its length; a batch's large answer streams too, the same text.
    auto small = http.Post(
        kPath, R"({"jsonrpc":"2.0","id":2,"method":"GetCSOSN","params":["01","T","E","01"]})",
        "application/json");
    ASSERT_TRUE(small);
    EXPECT_TRUE(small->has_header("Content-Length"));
    auto batch = http.Post(kPath, "[" + kGet + "]", "application/json");
    ASSERT_TRUE(batch);
    EXPECT_EQ(batch->get_header_value("Transfer-Encoding"), "chunked");
    EXPECT_TRUE(batch->body == "[" + whole + "]");

    // The same over TLS.
    QTemporaryDir dir;
    const QString cert = dir.filePath(QStringLiteral("server.pem")),
                  key = dir.filePath(QStringLiteral("server.key"));
    writeCertificate(cert, key);
    ServerProcess tlsServer({QStringLiteral("--db"), db->url(), QStringLiteral("--cert"), cert,
                             QStringLiteral("--key"), key});
    httplib::SSLClient tls(tlsServer.host().toStdString(), tlsServer.port());
    tls.set_ca_cert_path(cert.toStdString());
    tls.enable_server_certificate_verification(true);
    auto overTls = tls.Post(kPath, kGet, "application/json");
    ASSERT_TRUE(overTls) << httplib::to_string(overTls.error());
    EXPECT_EQ(overTls->get_header_value("Transfer-Encoding"), "chunked");
    EXPECT_TRUE(overTls->body == whole);

    TNetConnection net;
    ASSERT_TRUE(connect(net, server).Connected());
    const PacketCodec::ServerResult result =
        net.AppServer().Call(QStringLiteral("GetCSOSN"), kArgs);
    ASSERT_TRUE(result.ok);
    ASSERT_TRUE(result.data);
    EXPECT_EQ(result.data->rowCount(), rows);
    server.stop();
    EXPECT_TRUE(server.log().contains(QStringLiteral("ok, %1 registros").arg(rows)))
        << server.log().toStdString();
}

// The database connection of the server dies while the client holds the answer back: the rows
// already sent are not an answer. Only this test's database's connections are ended: other tests
// run their servers on the same cluster at the same time.
TEST(StreamedAnswer, ADatabaseFailureAfterTheFirstChunkFailsTheCall) {
    if (TestStore::postgresUrl().isEmpty())
        GTEST_SKIP() << TestStore::postgresSkipReason();
    TestStore db(Kind::Postgres);
    fill(db, 300000);  // about 45 MiB: more than the sockets and the server's queue hold
    ServerProcess server(
        {QStringLiteral("--db"), db.url(), QStringLiteral("--threads"), QStringLiteral("2")});
    TNetConnection net;
    ASSERT_TRUE(connect(net, server).Connected());
    Store admin(DatabaseUrl::parse(db.url()));
    bool terminated = false;
    net.OnAnswerPiece = [&](std::string_view) {
        if (!terminated) {
            terminated = true;
            admin.execDirect(
                QStringLiteral("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE "
                               "application_name = 'csosn-server' AND pid <> pg_backend_pid() "
                               "AND datname = current_database()"));
        }
        return true;
    };
    try {
        net.AppServer().Call(QStringLiteral("GetCSOSN"), kArgs);
        ADD_FAILURE() << "a cut answer was taken";
    } catch (const ServerCallFailed& e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("não concluiu a operação")))
            << e.message().toStdString();
    }
    ASSERT_TRUE(terminated);
    // The server goes on with a new database connection.
    net.OnAnswerPiece = nullptr;
    const PacketCodec::ServerResult again = net.AppServer().Call(QStringLiteral("GetCSOSN"), kArgs);
    ASSERT_TRUE(again.data);
    EXPECT_GT(again.data->rowCount(), size_t(300000));
    server.stop();
    EXPECT_TRUE(server.log().contains(QStringLiteral("resposta interrompida após")))
        << server.log().toStdString();
}

// A client that asks for a large answer and never reads it: the only worker is free again once
// the write deadline passed, the server did not take the whole answer into memory, and the
// worker's database connection (its query cancelled on PostgreSQL) answers the next call whole.
TEST_P(Streamed, AStalledReaderHoldsAWorkerOnlyUntilTheWriteDeadline) {
    fill(*db, 200000);
    // The calls after the stall read one registration's few rows: with a one-second write
    // deadline a large answer could be cut on a slow machine, and a small one shows as well
    // that the worker's database connection answers whole and fresh after its cancel.
    const std::vector<TNetConnection::Arg> few = {Seed::kCompany, Seed::kRegistration, Seed::kExit,
                                                  Seed::kOperation};
    CsosnModule module(db->store());
    const size_t rows =
        module.GetCSOSN(Seed::kCompany, Seed::kRegistration, Seed::kExit, Seed::kOperation)
            .data->rowCount();
    ASSERT_GT(rows, size_t(0));
    ServerProcess server({QStringLiteral("--db"), db->url(), QStringLiteral("--threads"),
                          QStringLiteral("1"), QStringLiteral("--write-timeout"),
                          QStringLiteral("1")});
    const long residentKb = statusKb(server.pid(), "VmRSS:");
    RawSocket stalled(server.host().toStdString(), server.port());
    ASSERT_TRUE(stalled.connected());
    const auto started = std::chrono::steady_clock::now();
    stalled.send("POST " + kPath +
                 " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                 "Content-Length: " +
                 std::to_string(kGet.size()) + "\r\n\r\n" + kGet);
    std::this_thread::sleep_for(300ms);  // the call is on the worker
    httplib::Client http(server.host().toStdString(), server.port());
    http.set_read_timeout(10, 0);
    // A call needs the worker (health checks have workers of their own).
    auto queued = http.Post(kPath, kFewRows, "application/json");
    const double waited =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    ASSERT_TRUE(queued);
    EXPECT_EQ(queued->status, 200);
    EXPECT_GE(waited, 0.9);
    EXPECT_LE(waited, 5.0);
    // The server's peak resident size grew by far less than the answer (over 24 MiB). Under the
    // address sanitizer freed pieces stay resident in its quarantine, so the size says nothing.
#ifndef __SANITIZE_ADDRESS__
    EXPECT_LT(statusKb(server.pid(), "VmHWM:") - residentKb, 12 * 1024);
#else
    (void)residentKb;
#endif
    TNetConnection net;
    ASSERT_TRUE(connect(net, server).Connected());
    for (int round = 0; round < 2; ++round) {
        const PacketCodec::ServerResult next =
            net.AppServer().Call(QStringLiteral("GetCSOSN"), few);
        ASSERT_TRUE(next.data);
        EXPECT_EQ(next.data->rowCount(), rows) << round;
    }
}

// A client that sends many requests at once for answers small enough for the worker to write
// them, and reads none: once the socket takes no more, the rest of an answer goes out under the
// write deadline, and the connection ends when it passed instead of waiting for ever.
TEST(StreamedAnswer, AStalledReaderOfSmallAnswersIsCutAtTheWriteDeadline) {
    TestStore db(Kind::Sqlite);
    fill(db, 450);  // an answer under 64 KiB, with room for a few more fields per row
    CsosnModule module(db.store());
    const std::string whole =
        R"({"jsonrpc":"2.0","id":1,"result":)" +
        PacketCodec::encode(module.GetCSOSN(QStringLiteral("01"), QStringLiteral("T"),
                                            QStringLiteral("S"), QStringLiteral("01"))) +
        "}";
    ASSERT_LE(whole.size(), size_t(64) << 10);  // written by the worker, not streamed
    ServerProcess server(
        {QStringLiteral("--db"), db.url(), QStringLiteral("--write-timeout"), QStringLiteral("1")});
    RawSocket stalled(server.host().toStdString(), server.port(), 4096);
    ASSERT_TRUE(stalled.connected());
    // Far more answers than the sockets' buffers hold (some MiB on loopback).
    constexpr int kRequests = 200;
    std::string requests;
    for (int i = 0; i < kRequests; ++i)
        requests += "POST " + kPath +
                    " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                    "Content-Length: " +
                    std::to_string(kGet.size()) + "\r\n\r\n" + kGet;
    ASSERT_TRUE(stalled.send(requests));
    std::this_thread::sleep_for(3000ms);  // past the deadline without reading
    // The connection ended (reset, as the server had not read all the requests) before the last
    // answer: read now, it neither completes nor stays.
    EXPECT_TRUE(stalled.closedWithin(10000ms));
    size_t answers = 0;
    for (size_t at = stalled.received().find(whole); at != std::string::npos;
         at = stalled.received().find(whole, at + whole.size()))
        ++answers;
    EXPECT_LT(answers, size_t(kRequests));
}

INSTANTIATE_TEST_SUITE_P(Stores, Streamed, ::testing::Values(Kind::Sqlite, Kind::Postgres),
                         [](const ::testing::TestParamInfo<Kind>& p) {
                             return storeName(p.param);
                         });

}  // namespace
