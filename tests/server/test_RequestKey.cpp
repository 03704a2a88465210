// SetCSOSN with a request key (Idempotency-Key): a repeat gets the first outcome, also from
// another server process after the one that applied it was killed, also when the repeats
// arrive at the same time on two processes; only a single call takes a key.
#include "AssignmentRow.h"
#include "CsosnReader.h"
#include "CsosnWriter.h"
#include "EachStoreTest.h"
#include "Exception.h"
#include "PacketCodec.h"
#include "ServerProcess.h"
#include "Store.h"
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

// An edit and a deletion repeated after the kill are answered as applied, not refused as changed
// or removed by another user (the clerk's own change).
TEST_P(RequestKeyTest, ARepeatedEditOrDeletionAnswersItsFirstOutcome) {
    ServerProcess reader({QStringLiteral("--db"), db->url()});
    const httplib::Result read = post(reader,
                                      R"({"jsonrpc":"2.0","id":1,"method":"GetCSOSN",)"
                                      R"("params":["01","T","S","01"]})",
                                      {});
    ASSERT_TRUE(read);
    const PacketCodec::ServerResult rows = PacketCodec::decodeRpcResponse(read->body);
    ASSERT_TRUE(rows.ok && rows.data->rowCount() >= 2);
    const AssignmentRow edited = AssignmentRow::fromPacket(*rows.data, 0);
    AssignmentRow now = edited;
    now.code = edited.code == u"900" ? QStringLiteral("101") : QStringLiteral("900");
    const AssignmentRow removed = AssignmentRow::fromPacket(*rows.data, 1);
    reader.stop();

    struct Case {
        const char* what;
        DeltaPacket delta;
    };
    const Case cases[] = {{"edit", AssignmentRow::modify(edited, now)},
                          {"deletion", AssignmentRow::remove(removed)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string body = R"({"jsonrpc":"2.0","id":1,"method":"SetCSOSN","params":[)" +
                                 PacketCodec::encode(c.delta) + R"(,"",""]})";
        const std::string key = std::string("change-") + c.what;
        const QStringList before = db->snapshot();
        {
            ServerProcess applied({QStringLiteral("--db"), db->url()});
            ASSERT_EQ(outcomeOf(post(applied, body, keyed(key))), "stored");
            ::kill(applied.pid(), SIGKILL);
            applied.stop();
        }
        const QStringList after = db->snapshot();
        EXPECT_NE(after, before);
        ServerProcess next({QStringLiteral("--db"), db->url()});
        EXPECT_EQ(outcomeOf(post(next, body, keyed(key))), "stored");
        EXPECT_EQ(db->snapshot(), after);
        // Without its key the repeat is refused: the record is not as it was read.
        EXPECT_NE(outcomeOf(post(next, body, {})), "stored");
    }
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
    ServerProcess server({QStringLiteral("--db"), db->url()});
    ASSERT_EQ(outcomeOf(post(server, body, keyed("mine"))), "stored");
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
        const httplib::Result r = post(server, c.body, keyed(c.key));
        ASSERT_TRUE(r);
        EXPECT_NE(r->body.find("\"code\":" + std::to_string(c.code)), std::string::npos) << r->body;
    }
    EXPECT_EQ(db->count(), after);
}

// A write that was not applied keeps no outcome: its repeat is refused again, for the same
// reason, and nothing is stored by either.
TEST_P(RequestKeyTest, ARefusedWriteKeepsNoOutcomeForItsKey) {
    DataPacket rows = CsosnReader(db->store())
                          .read(QStringLiteral("01"), QStringLiteral("T"), QStringLiteral("S"),
                                QStringLiteral("01"));
    ASSERT_GE(rows.rowCount(), 2u);
    const AssignmentRow existing = AssignmentRow::fromPacket(rows, 0);
    AssignmentRow duplicate = existing;
    duplicate.id.clear();
    AssignmentRow stale = AssignmentRow::fromPacket(rows, 1);  // as read before a change below
    AssignmentRow changed = stale;
    changed.code = stale.code == u"900" ? QStringLiteral("101") : QStringLiteral("900");
    AssignmentRow edited = stale;
    edited.code = changed.code == u"500" ? QStringLiteral("400") : QStringLiteral("500");
    CsosnWriter writer(db->store());
    ASSERT_EQ(writer.apply(AssignmentRow::modify(stale, changed), {}, {}, QStringLiteral("outro"))
                  .data->rowCount(),
              0u);

    struct Case {
        const char* what;
        DeltaPacket delta;
        QString key;
    };
    const Case cases[] = {
        {"a duplicate insert", AssignmentRow::insert(duplicate), QStringLiteral("r-insert")},
        {"an edit of a record changed since it was read", AssignmentRow::modify(stale, edited),
         QStringLiteral("r-edit")},
        {"a deletion of a record changed since it was read", AssignmentRow::remove(stale),
         QStringLiteral("r-deletion")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QStringList before = db->snapshot();
        auto attempt = [&] {
            try {
                const PacketCodec::ServerResult r =
                    writer.apply(c.delta, {}, {}, QStringLiteral("teste"), c.key);
                return r.data->rowCount() == 0 ? QStringLiteral("stored") : r.data->text(0, 0);
            } catch (const Exception& e) {
                return e.message();
            }
        };
        const QString first = attempt();
        EXPECT_NE(first, u"stored");
        EXPECT_EQ(attempt(), first);
        EXPECT_EQ(db->snapshot(), before);
    }
}

// A key is its caller's: another caller's write with it is refused and applies nothing, also a
// write that would otherwise be stored.
TEST_P(RequestKeyTest, AnotherCallersKeyIsRefusedAndAppliesNothing) {
    CsosnWriter writer(db->store());
    AssignmentRow a;
    a.registration = Seed::kBranch;
    a.operationType = Seed::kSecondExitOperation;
    ASSERT_EQ(
        writer
            .apply(AssignmentRow::insert(a), {}, {}, QStringLiteral("ana"), QStringLiteral("k-ana"))
            .data->rowCount(),
        0u);
    AssignmentRow b = a;
    b.interstate = QStringLiteral("S");  // a key the store does not hold
    const QStringList before = db->snapshot();
    for (const AssignmentRow& row : {a, b}) {
        SCOPED_TRACE(row.interstate.toStdString());
        try {
            writer.apply(AssignmentRow::insert(row), {}, {}, QStringLiteral("bruno"),
                         QStringLiteral("k-ana"));
            ADD_FAILURE() << "accepted";
        } catch (const Exception& e) {
            EXPECT_TRUE(e.message().contains(u"outro usuário")) << e.message().toStdString();
        }
    }
    EXPECT_EQ(db->snapshot(), before);
}

// A key kept longer than its time names nothing any more: a write with it is applied anew.
TEST_P(RequestKeyTest, AKeyPastItsTimeMayBeUsedAgain) {
    CsosnWriter writer(db->store());
    AssignmentRow a;
    a.registration = Seed::kBranch;
    a.operationType = Seed::kSecondExitOperation;
    ASSERT_EQ(
        writer
            .apply(AssignmentRow::insert(a), {}, {}, QStringLiteral("ana"), QStringLiteral("k-old"))
            .data->rowCount(),
        0u);
    db->store().execute(
        QStringLiteral("UPDATE REQUISICAO SET DTGRAVACAO = "
                       "'2000-01-01T00:00:00.000Z' WHERE CDCHAVE = 'k-old'"));
    const int before = db->count();
    a.interstate = QStringLiteral("S");
    EXPECT_EQ(writer
                  .apply(AssignmentRow::insert(a), {}, {}, QStringLiteral("bruno"),
                         QStringLiteral("k-old"))
                  .data->rowCount(),
              0u);
    EXPECT_EQ(db->count(), before + 1);
    // Kept again, now for its new caller.
    long long kept = 0;
    db->store().select(QStringLiteral("SELECT COUNT(*) FROM REQUISICAO WHERE CDCHAVE = 'k-old' "
                                      "AND NMUSUARIO = 'bruno' AND DTGRAVACAO > '2001'"),
                       {}, [&](const SqlRow& row) { kept = row.number(0); });
    EXPECT_EQ(kept, 1);
}

}  // namespace

CSOSN_ON_EACH_STORE(RequestKeyTest);
