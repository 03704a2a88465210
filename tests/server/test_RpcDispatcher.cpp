// The JSON-RPC layer in-process: every malformed call gets its error code and leaves the
// store as it was.
#include "AssignmentRow.h"
#include "AuditTrail.h"
#include "EachStoreTest.h"
#include "HistoryFields.h"
#include "JsonScan.h"
#include "PacketCodec.h"
#include "RpcDispatcher.h"
#include "TestSeed.h"
#include "TestStore.h"
#include "Users.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <algorithm>

namespace {

using Kind = TestStore::Kind;

std::string deltaJson(const DeltaPacket& delta) {
    return PacketCodec::encode(delta);
}

// Splices params and id in as raw JSON, without quoting or escaping. A text id must bring its own
// quotes, as "\"abc\"" does, and a case can pass an id the protocol does not allow, such as {} or
// true.
std::string call(const std::string& method, const std::string& params,
                 const std::string& id = "1") {
    return "{\"jsonrpc\":\"2.0\",\"id\":" + id + ",\"method\":\"" + method +
           "\",\"params\":" + params + "}";
}

// Runs each test against a dispatcher built over the fixture's store. A test that needs other
// limits builds its own dispatcher on the same store, so db->count() and db->snapshot() see the
// effects of both.
class RpcTest : public EachStoreTest {
protected:
    void SetUp() override {
        EachStoreTest::SetUp();
        // A skip inside the base SetUp returns only from that function. Without this check the
        // dispatcher would still be built for a test that is not going to run.
        if (IsSkipped())
            return;
        dispatcher = std::make_unique<RpcDispatcher>(db->store());
    }

    // Sends one body and checks the envelope that every single answer shares before handing it
    // back. It suits single calls only: a batch answers an array and a notification an empty body,
    // and both would fail the object check here.
    QJsonObject dispatch(const std::string& body) {
        const auto reply = dispatcher->dispatch(body);
        const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(reply.body));
        EXPECT_TRUE(doc.isObject()) << reply.body;
        const QJsonObject o = doc.object();
        EXPECT_EQ(o.value("jsonrpc").toString(), u"2.0");
        // The two flags must differ, so an answer holding both result and error fails, and so does
        // one holding neither.
        EXPECT_NE(o.contains("result"), o.contains("error")) << reply.body;
        return o;
    }

    std::unique_ptr<RpcDispatcher> dispatcher;
};

// The SetCSOSN cases start from one well-formed delta and break a single thing in it, so the code
// that comes back can be put down to that one fault.
TEST_P(RpcTest, MalformedCallsGetTheirErrorCodeAndChangeNothing) {
    AssignmentRow fresh;
    fresh.product.emplace(Seed::kFreeProduct);
    const std::string good = deltaJson(AssignmentRow::insert(fresh));
    std::string shortRow = good;
    // Cuts the five characters ["N", down to [ so the row loses its first value while the field
    // list keeps its length. If the encoder ever wrote the row differently, find would give npos
    // and replace would throw, so the case cannot quietly send an intact delta.
    shortRow.replace(shortRow.find("[\"N\","), 5, "[");  // one value less than the fields
    std::string badOp = good;
    badOp.replace(badOp.find("\"insert\""), 8, "\"truncate\"");
    // Drops the quotes around the code, turning the text "102" into the bare number 102. Row
    // values have to arrive as text, even those made of digits.
    std::string numberValue = good;
    numberValue.replace(numberValue.find("\"102\""), 5, "102");
    // The brackets balance, so the text is well-formed JSON and only its depth is at fault. That
    // is why the case expects kInvalidRequest and not kParseError.
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');

    struct Case {
        const char* name;
        std::string body;
        int code;
    };
    // The codes follow how far a call gets: text that does not parse, then a broken envelope, then
    // an unknown method, then wrong parameters. Params that are a string or a number break the
    // envelope, while an object is a legal envelope that these methods, which take their
    // parameters by position, refuse as kInvalidParams.
    const Case cases[] = {
        {"empty body", "", RpcDispatcher::kParseError},
        {"truncated", "{\"jsonrpc\":\"2.0\",\"id\":1,\"meth", RpcDispatcher::kParseError},
        {"not UTF-8", "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"\xff\xfe\",\"params\":[]}",
         RpcDispatcher::kParseError},
        {"nested too deep", deep, RpcDispatcher::kInvalidRequest},
        {"a number", "42", RpcDispatcher::kInvalidRequest},
        {"an empty batch", "[]", RpcDispatcher::kInvalidRequest},
        {"no version", "{\"id\":1,\"method\":\"GetCSOSN\",\"params\":[\"01\",\"T\",\"S\",\"01\"]}",
         RpcDispatcher::kInvalidRequest},
        {"version 1.0", "{\"jsonrpc\":\"1.0\",\"id\":1,\"method\":\"GetCSOSN\",\"params\":[]}",
         RpcDispatcher::kInvalidRequest},
        {"no method", "{\"jsonrpc\":\"2.0\",\"id\":1,\"params\":[]}",
         RpcDispatcher::kInvalidRequest},
        {"method not a string", "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":7,\"params\":[]}",
         RpcDispatcher::kInvalidRequest},
        {"id an object", call("GetCSOSN", "[\"01\",\"T\",\"S\",\"01\"]", "{}"),
         RpcDispatcher::kInvalidRequest},
        {"unknown method", call("DropEverything", "[]"), RpcDispatcher::kMethodNotFound},
        {"method in other case", call("getcsosn", "[\"01\",\"T\",\"S\",\"01\"]"),
         RpcDispatcher::kMethodNotFound},
        {"named parameters", call("GetCSOSN", "{\"company\":\"01\"}"),
         RpcDispatcher::kInvalidParams},
        {"params a string", call("GetCSOSN", "\"01\""), RpcDispatcher::kInvalidRequest},
        {"params a number", call("GetCSOSN", "7"), RpcDispatcher::kInvalidRequest},
        {"id true", call("GetCSOSN", "[\"01\",\"T\",\"S\",\"01\"]", "true"),
         RpcDispatcher::kInvalidRequest},
        {"three parameters", call("GetCSOSN", "[\"01\",\"T\",\"S\"]"),
         RpcDispatcher::kInvalidParams},
        {"five parameters", call("GetCSOSN", "[\"01\",\"T\",\"S\",\"01\",\"x\"]"),
         RpcDispatcher::kInvalidParams},
        {"number parameter", call("GetCSOSN", "[1,\"T\",\"S\",\"01\"]"),
         RpcDispatcher::kInvalidParams},
        {"null parameter", call("GetCSOSN", "[\"01\",null,\"S\",\"01\"]"),
         RpcDispatcher::kInvalidParams},
        {"SetCSOSN without strings", call("SetCSOSN", "[" + good + "]"),
         RpcDispatcher::kInvalidParams},
        {"delta as text", call("SetCSOSN", "[\"{}\",\"\",\"\"]"), RpcDispatcher::kInvalidParams},
        {"delta without changes", call("SetCSOSN", "[{\"fields\":[]},\"\",\"\"]"),
         RpcDispatcher::kInvalidParams},
        {"row of wrong length", call("SetCSOSN", "[" + shortRow + ",\"\",\"\"]"),
         RpcDispatcher::kInvalidParams},
        {"unknown operation", call("SetCSOSN", "[" + badOp + ",\"\",\"\"]"),
         RpcDispatcher::kInvalidParams},
        {"number in a row", call("SetCSOSN", "[" + numberValue + ",\"\",\"\"]"),
         RpcDispatcher::kInvalidParams},
        {"group a number", call("SetCSOSN", "[" + good + ",1,\"\"]"),
         RpcDispatcher::kInvalidParams},
        {"GetCSOSN without params", "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"GetCSOSN\"}",
         RpcDispatcher::kInvalidParams},
        {"GetHistCSOSN without params",
         "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"GetHistCSOSN\"}",
         RpcDispatcher::kInvalidParams},
        {"SetCSOSN without params", "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"SetCSOSN\"}",
         RpcDispatcher::kInvalidParams},
        {"Login without params", "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"Login\"}",
         RpcDispatcher::kInvalidParams},
        {"GetCoberturaCSOSN without the date",
         call("GetCoberturaCSOSN", "[\"01\",\"T\",\"S\",\"01\"]"), RpcDispatcher::kInvalidParams},
    };
    // Taken once, before the first case, and compared after the last. A difference therefore says
    // that some case wrote to the store, but not which one.
    const QStringList before = db->snapshot();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QJsonObject o = dispatch(c.body);
        EXPECT_EQ(o.value("error").toObject().value("code").toInt(), c.code);
        EXPECT_FALSE(o.value("error").toObject().value("message").toString().isEmpty());
    }
    EXPECT_EQ(db->snapshot(), before);
    // The count of parameters reads right for one and for several.
    EXPECT_TRUE(dispatch(call("GetCSOSN", "[]"))
                    .value("error")
                    .toObject()
                    .value("message")
                    .toString()
                    .startsWith("GetCSOSN espera 4 parâmetros ("));
    // The expected text includes the opening parenthesis right after the word, so the plural
    // "parâmetros" would not match for a count of 1.
    EXPECT_TRUE(dispatch(call("GetHistCSOSN", "[]"))
                    .value("error")
                    .toObject()
                    .value("message")
                    .toString()
                    .startsWith("GetHistCSOSN espera 1 parâmetro ("));
}

// What each request of a body gets: its id as written and a result or an error code.
struct Answer {
    std::string id;  // exactly as it must appear in the answer
    int code;        // 0: a result
};

// Qt reads no number past a double: such ids are read as 0 (they are compared as written).
QJsonDocument parsed(const std::string& json) {
    // When the scan supplies a text in inRange, that one is parsed in place of the original. An id
    // like 1e999 is therefore lost in the parsed object, which is why answers are looked up in the
    // raw text.
    const JsonScan scan = scanJson(json);
    return QJsonDocument::fromJson(
        QByteArray::fromStdString(scan.inRange.empty() ? json : scan.inRange));
}

// One answer object of the reply, found by the id as written.
QJsonObject answerWithId(const std::string& body, const std::string& id) {
    // Relies on the dispatcher writing jsonrpc first and id second, with no spaces. The closing
    // comma is part of the key, so looking for id 1 does not stop at id 12.
    const std::string key = "{\"jsonrpc\":\"2.0\",\"id\":" + id + ",";
    const size_t at = body.find(key);
    if (at == std::string::npos)
        return {};
    // The answer runs to the next answer of a batch, or to the end.
    size_t end = body.find("{\"jsonrpc\"", at + 1);
    // The last answer of a batch ends before the closing bracket, while a lone answer ends with
    // the body. Quotes inside JSON strings are escaped, so the text of a message cannot be taken
    // for the start of the next answer.
    if (end == std::string::npos)
        end = body.size() - (body.front() == '[' ? 1 : 0);
    else
        --end;  // the comma between two answers
    return parsed(body.substr(at, end - at)).object();
}

TEST_P(RpcTest, BatchesNotificationsAndIdsAsTheProtocolSays) {
    const std::string get = "\"method\":\"GetCSOSN\",\"params\":[\"01\",\"T\",\"S\",\"01\"]";
    // An empty id leaves the member out, which makes the call a notification. The text null still
    // writes an id, and such a call is answered with "id":null.
    auto request = [&](const std::string& id) {
        return "{\"jsonrpc\":\"2.0\"," + (id.empty() ? "" : "\"id\":" + id + ",") + get + "}";
    };
    // Inserts of keys that the seed does not hold, as notifications.
    auto insert = [&](const char* interstate, const QString& group) {
        // The cases share one store and their records stay in it, so each use needs a key of its
        // own: N without a group, S without a group, and N with the cleaning group.
        AssignmentRow fresh;
        fresh.product.emplace(Seed::kFreeProduct);
        fresh.interstate = QString::fromLatin1(interstate);
        if (!group.isEmpty())
            fresh.group.emplace(group);
        return "{\"jsonrpc\":\"2.0\",\"method\":\"SetCSOSN\",\"params\":[" +
               deltaJson(AssignmentRow::insert(fresh)) + ",\"" + group.toStdString() + "\",\"" +
               Seed::kFreeProduct.toStdString() + "\"]}";
    };
    struct Case {
        const char* name;
        std::string body;
        // Whether the reply must be an array, even when only some of its entries are answered, or
        // a single object.
        bool batch;
        std::vector<Answer> answers;  // empty: no answer body at all
        int stored;                   // records the body adds
    };
    // In the mixed batch four entries give three answers: the insert is a notification and gets
    // none, and the bare 5 has no id to return, so it is answered under null. The last batch holds
    // an insert and a GetCSOSN without id, so it gets no body at all.
    const Case cases[] = {
        {"fraction id", request("1.5"), false, {{"1.5", 0}}, 0},
        {"exponent id", request("1e2"), false, {{"1e2", 0}}, 0},
        {"negative zero id", request("-0"), false, {{"-0", 0}}, 0},
        {"escaped string id", request("\"n\\u00famero\""), false, {{"\"n\\u00famero\"", 0}}, 0},
        {"null id", request("null"), false, {{"null", 0}}, 0},
        {"id past 64 bits",
         request("123456789012345678901234567890"),
         false,
         {{"123456789012345678901234567890", 0}},
         0},
        {"id past a double", request("1e999"), false, {{"1e999", 0}}, 0},
        {"huge number in an unused member",
         "{\"jsonrpc\":\"2.0\",\"id\":3,\"x\":-1e400," + get + "}",
         false,
         {{"3", 0}},
         0},
        {"huge number as a parameter",
         "{\"jsonrpc\":\"2.0\",\"id\":4,\"method\":\"GetCSOSN\",\"params\":[1e400,\"T\",\"S\","
         "\"01\"]}",
         false,
         {{"4", RpcDispatcher::kInvalidParams}},
         0},
        {"notification runs and is not answered", insert("N", {}), false, {}, 1},
        {"notification of an unknown method",
         "{\"jsonrpc\":\"2.0\",\"method\":\"Nada\",\"params\":[]}",
         false,
         {},
         0},
        {"notification with wrong parameters",
         "{\"jsonrpc\":\"2.0\",\"method\":\"GetCSOSN\",\"params\":[]}",
         false,
         {},
         0},
        {"notification without params",
         "{\"jsonrpc\":\"2.0\",\"method\":\"SetCSOSN\"}",
         false,
         {},
         0},
        {"batch with calls without params",
         "[{\"jsonrpc\":\"2.0\",\"id\":7,\"method\":\"GetCSOSN\"}," + request("8") + "]",
         true,
         {{"7", RpcDispatcher::kInvalidParams}, {"8", 0}},
         0},
        {"batch: answers, a notification and invalid entries",
         "[" + request("1") + "," + insert("S", {}) +
             ",{\"jsonrpc\":\"2.0\",\"id\":\"b\",\"method\":\"Nada\"},5]",
         true,
         {{"1", 0},
          {"\"b\"", RpcDispatcher::kMethodNotFound},
          {"null", RpcDispatcher::kInvalidRequest}},
         1},
        {"batch of notifications only",
         "[" + insert("N", Seed::kCleaningGroup) + "," + request("") + "]",
         true,
         {},
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Read again for each case, because the records stored by earlier cases are still there.
        const int before = db->count();
        const auto reply = dispatcher->dispatch(c.body);
        EXPECT_EQ(db->count(), before + c.stored);
        // Nothing to answer means an empty body, not an empty array.
        if (c.answers.empty()) {
            EXPECT_EQ(reply.body, "");
            continue;
        }
        ASSERT_FALSE(reply.body.empty());
        const QJsonDocument doc = parsed(reply.body);
        // The lookups below only show that the expected answers are there. The size also catches
        // one too many, such as an answer given to a notification.
        if (c.batch)
            EXPECT_EQ(doc.array().size(), qsizetype(c.answers.size())) << reply.body;
        else
            EXPECT_TRUE(doc.isObject()) << reply.body;
        for (const Answer& a : c.answers) {
            const QJsonObject o = answerWithId(reply.body, a.id);
            ASSERT_FALSE(o.isEmpty()) << "no answer with id " << a.id << ": " << reply.body;
            if (a.code == 0)
                EXPECT_TRUE(o.value("result").toObject().value("ok").toBool()) << reply.body;
            else
                EXPECT_EQ(o.value("error").toObject().value("code").toInt(), a.code) << reply.body;
        }
    }
}

TEST_P(RpcTest, UnderstoodCallsAnswerAResultEnvelope) {
    // A string id comes back as it was sent.
    QJsonObject o = dispatch(call("GetCSOSN", Seed::kSales.json(), "\"abc\""));
    EXPECT_EQ(o.value("id").toString(), u"abc");
    QJsonObject result = o.value("result").toObject();
    EXPECT_TRUE(result.value("ok").toBool());
    EXPECT_EQ(result.value("data").toObject().value("rows").toArray().size(),
              Seed::rowsOf(Seed::kSales));
    // GetCSOSN hands no parameter back. SetCSOSN, further down, returns its two text parameters
    // here.
    EXPECT_EQ(result.value("byref").toArray().size(), 0);

    // A refusal of the store is a result, not a protocol error.
    AssignmentRow a;
    a.code = QStringLiteral("999");
    // The message is well formed and only the value 999 is unacceptable, so the answer carries ok
    // false and a text for the user under result, with no error member.
    o = dispatch(call("SetCSOSN", "[" + deltaJson(AssignmentRow::insert(a)) + ",\"\",\"\"]", "7"));
    EXPECT_EQ(o.value("id").toInt(), 7);
    result = o.value("result").toObject();
    EXPECT_FALSE(result.value("ok").toBool());
    EXPECT_TRUE(result.value("message").toString().contains(u"CSOSN \"999\" inválido"));

    a.code = QStringLiteral("101");
    a.product = Seed::kFreeProduct;
    o = dispatch(call("SetCSOSN", "[" + deltaJson(AssignmentRow::insert(a)) + ",\"\",\"" +
                                      Seed::kFreeProduct.toStdString() + "\"]"));
    result = o.value("result").toObject();
    EXPECT_TRUE(result.value("ok").toBool());
    // A successful write still answers a packet with its field list, CDERRO first, but without
    // rows.
    EXPECT_EQ(result.value("data")
                  .toObject()
                  .value("fields")
                  .toArray()
                  .at(0)
                  .toObject()
                  .value("name")
                  .toString(),
              u"CDERRO");
    EXPECT_EQ(result.value("data").toObject().value("rows").toArray().size(), 0);
    // The group and product texts come back in the order they were sent: an empty group, then the
    // product.
    EXPECT_EQ(result.value("byref").toArray(), (QJsonArray{"", Seed::kFreeProduct}));
}

// A batch of count copies of one call, with ids 1..count.
std::string batchOf(int count, const std::string& method, const std::string& params) {
    std::string out = "[";
    for (int i = 1; i <= count; ++i)
        out += (i > 1 ? "," : "") + call(method, params, std::to_string(i));
    return out + "]";
}

// The error code of each answer of a batch in order (0: a result that is ok, 1: one not ok).
std::vector<int> codesOf(const std::string& body) {
    // A body that is one object, such as the refusal of a whole batch, or that does not parse
    // gives an empty list. Comparing with a list of the expected length therefore also proves that
    // the body is an array with that many answers.
    std::vector<int> codes;
    for (const QJsonValue v : QJsonDocument::fromJson(QByteArray::fromStdString(body)).array()) {
        const QJsonObject o = v.toObject();
        codes.push_back(o.contains("result") ? (o["result"].toObject()["ok"].toBool() ? 0 : 1)
                                             : o["error"].toObject()["code"].toInt());
    }
    return codes;
}

TEST_P(RpcTest, ABatchPastTheCallCapIsRefusedWholeBeforeAnyCallRuns) {
    // Each call inserts a different free product, so the calls do not collide with one another and
    // the record count shows how many ran. The count must not exceed the products listed in
    // Seed::kFreeProducts.
    auto inserts = [](int count) {
        std::string out = "[";
        for (int i = 0; i < count; ++i) {
            AssignmentRow fresh;
            fresh.product.emplace(Seed::kFreeProducts[i]);
            out +=
                (i ? "," : "") + call("SetCSOSN",
                                      "[" + deltaJson(AssignmentRow::insert(fresh)) + ",\"\",\"" +
                                          Seed::kFreeProducts[i].toStdString() + "\"]",
                                      std::to_string(i + 1));
        }
        return out + "]";
    };
    struct Case {
        const char* name;
        int cap;
        int calls;
        bool refused;
    };
    const Case cases[] = {{"at the cap", 3, 3, false}, {"one past the cap", 3, 4, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Only the named limit is set; the others keep their defaults, so the number of calls is
        // what decides between the two cases.
        RpcDispatcher capped(db->store(), {}, RpcDispatcher::Limits{.maxBatchCalls = c.cap});
        const int before = db->count();
        const auto reply = capped.dispatch(inserts(c.calls));
        EXPECT_EQ(db->count(), before + (c.refused ? 0 : c.calls));
        if (c.refused) {
            // The refusal is a single error object, not an array with one error for each call.
            const QJsonObject o =
                QJsonDocument::fromJson(QByteArray::fromStdString(reply.body)).object();
            EXPECT_EQ(o["error"].toObject()["code"].toInt(), RpcDispatcher::kBatchTooLarge)
                << reply.body;
            EXPECT_TRUE(o["error"].toObject()["message"].toString().contains(u"até 3 por lote"));
        } else {
            EXPECT_EQ(codesOf(reply.body), std::vector<int>(size_t(c.calls), 0)) << reply.body;
        }
    }

    // 100,000 calls under the default cap: one small refusal, not 100,000 answers.
    const auto huge = dispatcher->dispatch(batchOf(100000, "GetCSOSN", Seed::kSales.json()));
    EXPECT_LT(huge.body.size(), 1024u);
    EXPECT_NE(huge.body.find(std::to_string(RpcDispatcher::kBatchTooLarge)), std::string::npos)
        << huge.body;
    // The record of served calls holds one entry for the refusal itself, where a batch that ran
    // would have left one for each call.
    EXPECT_EQ(huge.calls.size(), 1u) << "no call of it ran";
}

TEST_P(RpcTest, ABatchAnswerStreamsInBoundedPiecesOrStopsAtItsCapWhenHeldWhole) {
    const int calls = 1000;
    const std::string body = batchOf(calls, "GetCSOSN", Seed::kSales.json());

    // Streamed: no piece is much more than one piece long, and together they are the answer.
    std::string whole;
    size_t pieces = 0, largest = 0;
    // Receives each finished piece and answers true to let the dispatcher go on. Whatever remains
    // after the last piece stays in the reply's body, so the full answer is the pieces followed by
    // that body.
    const RpcDispatcher::Flush flush = [&](std::string&& piece) {
        ++pieces;
        largest = std::max(largest, piece.size());
        whole += piece;
        return true;
    };
    const auto streamed = dispatcher->dispatch(body, {}, {}, flush);
    EXPECT_TRUE(streamed.streamed);
    EXPECT_FALSE(streamed.cut);
    whole += streamed.body;
    EXPECT_GT(pieces, 1u);
    EXPECT_LE(largest, RpcDispatcher::kPieceBytes + 4096) << "a piece and one row or answer";
    // The pieces are cut by size, without regard to JSON boundaries a reader could use. Getting
    // 1000 codes back shows that, once joined, they form one valid array.
    EXPECT_EQ(codesOf(whole), std::vector<int>(calls, 0));

    // Held whole, the answer stops growing at its cap: the calls after it are answered as not run.
    const size_t cap = 64 * 1024;
    RpcDispatcher capped(db->store(), {}, RpcDispatcher::Limits{.maxAnswerBytes = cap});
    const auto held = capped.dispatch(body);
    const std::vector<int> codes = codesOf(held.body);
    ASSERT_EQ(codes.size(), size_t(calls)) << "every call is answered";
    // Position of the first call that no longer fitted. It must be past 0, so some calls were
    // served, and from there to the end each one must be refused: no later call slips in after the
    // cap was reached.
    const auto firstRefused =
        std::find(codes.begin(), codes.end(), RpcDispatcher::kAnswerTooLarge) - codes.begin();
    EXPECT_GT(firstRefused, 0);
    EXPECT_EQ(std::count(codes.begin() + firstRefused, codes.end(), RpcDispatcher::kAnswerTooLarge),
              calls - firstRefused);
    // With these numbers the bound is 65,536 + 1000 × 400 = 465,536 bytes. The answer may pass the
    // cap because the calls that did not run still get a refusal each.
    EXPECT_LT(held.body.size(), cap + size_t(calls) * 400) << "the cap and the short refusals";

    // A single answer past the cap is refused, not cut.
    RpcDispatcher tiny(db->store(), {}, RpcDispatcher::Limits{.maxAnswerBytes = 256});
    // The same call succeeds under the default limits, so the refusal that follows comes from the
    // 256-byte cap alone.
    const QJsonObject one = dispatch(call("GetCSOSN", Seed::kSales.json()));
    ASSERT_TRUE(one["result"].toObject()["ok"].toBool())
        << QJsonDocument(one).toJson().toStdString();
    const auto refused = tiny.dispatch(call("GetCSOSN", Seed::kSales.json()));
    EXPECT_EQ(QJsonDocument::fromJson(QByteArray::fromStdString(refused.body))["error"]
                  .toObject()["code"]
                  .toInt(),
              RpcDispatcher::kAnswerTooLarge)
        << refused.body;
}

// A long history leaves in pieces while it is read: the first piece already holds the packet's
// fields and its first rows, and the pieces together are the very answer held whole.
TEST_P(RpcTest, ALongHistoryStreamsItsFirstRowsInTheFirstPiece) {
    Store& store = db->store();
    QString number;
    // Any stored assignment will do as the owner of the history; the lowest number is simply one
    // that exists.
    store.select(QStringLiteral("SELECT MIN(NRINCIDCSOSN) FROM INCIDCSOSN"), {},
                 [&](const SqlRow& row) { number = QString::number(row.number(0)); });
    ASSERT_FALSE(number.isEmpty());
    const int changes = 600;  // well past the first piece
    for (int i = 0; i < changes; ++i) {
        // Starting at 100 keeps the milliseconds at three digits, so the times also sort as text:
        // the first change gets .100 and the 600th .699. The remainder would wrap back to .100
        // only from the 901st change on.
        const std::string when = "2027-01-02T10:00:00." + std::to_string(100 + i % 900) + "Z";
        const std::string before = "CDFISCOPERSN=" + std::to_string(i);
        const std::string after = "CDFISCOPERSN=" + std::to_string(i + 1);
        // The key columns are copied from the assignment itself, so the history rows agree with
        // it. The four placeholders take the time, the old value, the new value and the
        // assignment's number, in that order.
        store.execute(
            QStringLiteral(
                "INSERT INTO HISTCSOSN (DTALTERACAO, NMUSUARIO, IDOPERACAO, NRINCIDCSOSN, "
                "CDEMPRESA, CDINSCESTA, IDENTSAICSOSN, IDENTRSAIDOP, CDTIPOOPER, CDPRODUTO, "
                "CDGRUPOFISC, IDCSOSNINTEREST, DSANTIGO, DSNOVO) SELECT ?, 'ana', 'A', "
                "NRINCIDCSOSN, CDEMPRESA, CDINSCESTA, IDENTSAICSOSN, IDENTRSAIDOP, CDTIPOOPER, "
                "CDPRODUTO, CDGRUPOFISC, IDCSOSNINTEREST, ?, ? FROM INCIDCSOSN WHERE "
                "NRINCIDCSOSN = ?"),
            {when, before, after, number.toStdString()});
    }
    // Counted through the audit trail instead of assumed to be 600, since the assignment may
    // already have history of its own.
    const size_t expected = AuditTrail::ofAssignment(store, number.toLongLong()).rowCount();
    ASSERT_GE(expected, size_t(changes));

    const std::string body = call("GetHistCSOSN", "[\"" + number.toStdString() + "\"]");
    std::vector<std::string> pieces;
    const RpcDispatcher::Flush flush = [&](std::string&& piece) {
        pieces.push_back(std::move(piece));
        return true;
    };
    const auto streamed = dispatcher->dispatch(body, {}, {}, flush);
    EXPECT_TRUE(streamed.streamed);
    EXPECT_FALSE(streamed.cut);
    ASSERT_FALSE(pieces.empty());
    EXPECT_NE(pieces.front().find("\"DSNOVO\""), std::string::npos) << "the fields come first";
    // This is the new value written by the first change. The quotes around it keep CDFISCOPERSN=10
    // or =100 from matching.
    EXPECT_NE(pieces.front().find("\"CDFISCOPERSN=1\""), std::string::npos)
        << "and the first rows with them";
    std::string whole;
    for (const std::string& piece : pieces) whole += piece;
    whole += streamed.body;
    // Runs the call again without a flush and compares byte for byte, so streaming may change only
    // how the answer is delivered.
    EXPECT_EQ(whole, dispatcher->dispatch(body).body) << "the same answer as held whole";

    const QJsonObject result =
        QJsonDocument::fromJson(QByteArray::fromStdString(whole))["result"].toObject();
    ASSERT_TRUE(result["ok"].toBool()) << whole.substr(0, 400);
    const QJsonArray rows = result["data"].toObject()["rows"].toArray();
    ASSERT_EQ(size_t(rows.size()), expected);
    // Rows run from the oldest change to the newest, so the last one holds the new value of the
    // final change, CDFISCOPERSN=600.
    EXPECT_EQ(rows.last().toArray()[HistoryFields::newValues()].toString(),
              QStringLiteral("CDFISCOPERSN=%1").arg(changes));

    // A number that is none is refused as before, with nothing of a packet in its answer.
    const QJsonObject bad = dispatch(call("GetHistCSOSN", "[\"12a\"]"));
    EXPECT_FALSE(bad["result"].toObject()["ok"].toBool());
    const QString badText = QString::fromUtf8(QJsonDocument(bad).toJson());
    EXPECT_TRUE(badText.contains(u"inválido")) << badText.toStdString();
    // The number has to be checked before the packet's field list is written; otherwise the names
    // of the fields would stand in a refused answer.
    EXPECT_FALSE(badText.contains(u"DSNOVO")) << badText.toStdString();
}

// A batch none of whose calls has a caller is still answered 401 as a whole: it does not begin
// streaming (with its status 200) before some call was served.
TEST_P(RpcTest, ABatchWithoutACallerIsRefused401AlsoWhereItCouldStream) {
    // Once the store has a user, a call without a caller is refused. The other tests of this
    // fixture add none, and their calls are served without one.
    Users(db->store()).add(QStringLiteral("ana"), "s3nha-de-teste", Role::Consulta);
    bool flushed = false;
    // The assignment is intended: it notes that a piece went out and, being true, also lets the
    // dispatcher go on.
    const RpcDispatcher::Flush flush = [&](std::string&&) { return flushed = true; };
    const auto reply =
        dispatcher->dispatch(batchOf(1000, "GetCSOSN", Seed::kSales.json()), {}, {}, flush);
    EXPECT_FALSE(flushed);
    EXPECT_EQ(reply.httpStatus, 401);
    // The status speaks for the whole batch, yet the body still carries one error for each of the
    // 1000 calls.
    EXPECT_EQ(codesOf(reply.body), std::vector<int>(1000, RpcDispatcher::kUnauthenticated));
}

// The TEST_P bodies above run only once instantiated for the stores. The plain TEST below needs no
// instantiation because it makes its own store.
CSOSN_ON_EACH_STORE(RpcTest);

// Finding out who calls reads the store's users; a store that cannot be opened then is a
// database failure with the store's own message, not an internal error of the server.
TEST(RpcDispatcherStore, AStoreThatCannotBeOpenedFailsTheCallAsTheDatabase) {
    QTemporaryDir dir;
    // SQLite creates a missing file but not a missing directory, so this path cannot be opened.
    // Building the Store does not fail yet; the error shows when the first call needs the
    // database.
    Store store(DatabaseUrl::parse(QStringLiteral("sqlite:") +
                                   dir.filePath(QStringLiteral("missing/csosn.db"))));
    RpcDispatcher dispatcher(store);
    // SetCSOSN is sent the parameters of GetCSOSN, which it would refuse as invalid. That it still
    // reports the database shows that the caller is looked up before the parameters are checked.
    for (const std::string method : {"GetCSOSN", "SetCSOSN"}) {
        const auto reply = dispatcher.dispatch(call(method, R"(["01","T","S","01"])"));
        const QJsonObject result =
            QJsonDocument::fromJson(QByteArray::fromStdString(reply.body))["result"].toObject();
        // The default of true makes a missing ok member fail the test instead of passing for a
        // refusal.
        EXPECT_FALSE(result.value("ok").toBool(true)) << reply.body;
        EXPECT_TRUE(result.value("message").toString().startsWith(
            u"Não foi possível abrir o banco de dados"))
            << reply.body;
        // The clerk is not told where the database is; the log is.
        EXPECT_FALSE(result.value("message").toString().contains(dir.path())) << reply.body;
        ASSERT_EQ(reply.calls.size(), 1u);
        EXPECT_EQ(reply.calls[0].ended, ServerMetrics::Outcome::DatabaseError) << method;
    }
}

}  // namespace
