// SetCSOSN with a request key (Idempotency-Key): a repeat gets the first outcome, also from
// another server process after the one that applied it was killed, also when the repeats
// arrive at the same time on two processes; only a single call takes a key.
#include "AssignmentRow.h"
#include "EachStoreTest.h"
#include "PacketCodec.h"
#include "ServerProcess.h"
#include "TestSeed.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <sys/wait.h>
#include <csignal>
#include <latch>
#include <thread>

namespace {

const std::string kPath = "/FIS41730.rdmCSOSN";

std::string insertBody() {
    AssignmentRow a;
    a.registration = Seed::kBranch;
    a.operationType = Seed::kSecondExitOperation;  // a key the seed does not hold
    return R"({"jsonrpc":"2.0","id":1,"method":"SetCSOSN","params":[)" +
           PacketCodec::encode(AssignmentRow::insert(a)) + R"(,"",""]})";
}

httplib::Result post(const ServerProcess& server, const std::string& body,
                     const httplib::Headers& headers) {
    httplib::Client c(server.host().toStdString(), server.port());
    c.set_read_timeout(60, 0);
    return c.Post(kPath, headers, body, "application/json");
}

// "stored" for the answer of an applied insert, the CDERRO code of a refusal as a duplicate,
// else the failure's text.
std::string outcomeOf(const httplib::Result& response) {
    if (!response)
        return "no answer";
    if (response->status != 200)
        return "HTTP " + std::to_string(response->status);
    const PacketCodec::ServerResult r = PacketCodec::decodeRpcResponse(response->body);
    if (!r.ok)
        return r.message.toStdString();
    return r.data->rowCount() == 0 ? "stored" : r.data->text(0, 0).toStdString();
}

httplib::Headers keyed(const std::string& key) {
    return {{"Idempotency-Key", key}};
}

class RequestKeyTest : public EachStoreTest {};

TEST_P(RequestKeyTest, ARepeatAfterTheServerWasKilledAnswersTheFirstOutcome) {
    const std::string body = insertBody();
    const int before = db->count();
    {
        ServerProcess applied({QStringLiteral("--db"), db->url()});
        ASSERT_EQ(outcomeOf(post(applied, body, keyed("k-1"))), "stored");
        // Killed as a crash would end it: nothing of the process is left to answer again.
        ASSERT_EQ(::kill(applied.pid(), SIGKILL), 0);
        EXPECT_EQ(applied.stop(), -1);
    }
    ServerProcess next({QStringLiteral("--db"), db->url()});
    EXPECT_EQ(outcomeOf(post(next, body, keyed("k-1"))), "stored");
    EXPECT_EQ(db->count(), before + 1);
    // Without the key the same insert is a duplicate; with another key as well.
    EXPECT_EQ(outcomeOf(post(next, body, {})), "CSOSN_cad");
    EXPECT_EQ(outcomeOf(post(next, body, keyed("k-2"))), "CSOSN_cad");
    EXPECT_EQ(db->count(), before + 1);
}

TEST_P(RequestKeyTest, RepeatsArrivingAtOnceOnTwoServersApplyOnce) {
    const std::string body = insertBody();
    const int before = db->count();
    ServerProcess first({QStringLiteral("--db"), db->url(), QStringLiteral("--quiet")});
    ServerProcess second({QStringLiteral("--db"), db->url(), QStringLiteral("--quiet")});
    constexpr int kClients = 8;
    std::latch start(kClients);
    std::vector<std::string> outcomes(kClients);
    std::vector<std::thread> clients;
    for (int i = 0; i < kClients; ++i)
        clients.emplace_back([&, i] {
            start.arrive_and_wait();
            outcomes[size_t(i)] = outcomeOf(post(i % 2 ? first : second, body, keyed("same")));
        });
    for (auto& t : clients) t.join();
    for (const std::string& o : outcomes) EXPECT_EQ(o, "stored");
    EXPECT_EQ(db->count(), before + 1);
}

TEST_P(RequestKeyTest, OnlyASingleCallTakesAWellFormedKey) {
    const std::string body = insertBody();
    ServerProcess server(
        {QStringLiteral("--db"), db->url(), QStringLiteral("--token"), QStringLiteral("t0ken")});
    httplib::Headers token = keyed("mine");
    token.emplace("Authorization", "Bearer t0ken");
    ASSERT_EQ(outcomeOf(post(server, body, token)), "stored");
    const int after = db->count();

    struct Case {
        const char* what;
        std::string body;
        std::string key;
        int code;  // the JSON-RPC error expected
    };
    const Case cases[] = {
        {"in a batch", "[" + body + "]", "other", -32600},
        {"not a key", body, "two words", -32600},
        {"too long", body, std::string(200, 'k'), -32600},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        httplib::Headers headers = keyed(c.key);
        headers.emplace("Authorization", "Bearer t0ken");
        const httplib::Result r = post(server, c.body, headers);
        ASSERT_TRUE(r);
        EXPECT_NE(r->body.find("\"code\":" + std::to_string(c.code)), std::string::npos) << r->body;
    }
    EXPECT_EQ(db->count(), after);
}

}  // namespace

CSOSN_ON_EACH_STORE(RequestKeyTest);
