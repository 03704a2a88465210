// The JSON-RPC layer in-process: every malformed call gets its error code and leaves the
// store as it was.
#include "AssignmentRow.h"
#include "PacketCodec.h"
#include "RpcDispatcher.h"
#include "TestStore.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

using Kind = TestStore::Kind;

std::string deltaJson(const DeltaPacket& delta) {
    return PacketCodec::encode(delta);
}

std::string call(const std::string& method, const std::string& params,
                 const std::string& id = "1") {
    return "{\"jsonrpc\":\"2.0\",\"id\":" + id + ",\"method\":\"" + method +
           "\",\"params\":" + params + "}";
}

class RpcTest : public ::testing::TestWithParam<Kind> {
protected:
    void SetUp() override {
        if (GetParam() == Kind::Postgres && TestStore::postgresUrl().isEmpty())
            GTEST_SKIP() << TestStore::postgresSkipReason();
        db = std::make_unique<TestStore>(GetParam());
        dispatcher = std::make_unique<RpcDispatcher>(db->store());
    }

    QJsonObject dispatch(const std::string& body) {
        const auto reply = dispatcher->dispatch(body);
        const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(reply.body));
        EXPECT_TRUE(doc.isObject()) << reply.body;
        const QJsonObject o = doc.object();
        EXPECT_EQ(o.value("jsonrpc").toString(), u"2.0");
        EXPECT_NE(o.contains("result"), o.contains("error")) << reply.body;
        return o;
    }

    std::unique_ptr<TestStore> db;
    std::unique_ptr<RpcDispatcher> dispatcher;
};

TEST_P(RpcTest, MalformedCallsGetTheirErrorCodeAndChangeNothing) {
    AssignmentRow fresh;
    fresh.product = QStringLiteral("0000000015");
    const std::string good = deltaJson(AssignmentRow::insert(fresh));
    std::string shortRow = good;
    shortRow.replace(shortRow.find("[\"N\","), 5, "[");  // one value less than the fields
    std::string badOp = good;
    badOp.replace(badOp.find("\"insert\""), 8, "\"truncate\"");
    std::string numberValue = good;
    numberValue.replace(numberValue.find("\"102\""), 5, "102");
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');

    struct Case {
        const char* name;
        std::string body;
        int code;
    };
    const Case cases[] = {
        {"empty body", "", RpcDispatcher::kParseError},
        {"truncated", "{\"jsonrpc\":\"2.0\",\"id\":1,\"meth", RpcDispatcher::kParseError},
        {"not UTF-8", "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"\xff\xfe\",\"params\":[]}",
         RpcDispatcher::kParseError},
        {"nested too deep", deep, RpcDispatcher::kParseError},
        {"a number", "42", RpcDispatcher::kInvalidRequest},
        {"a batch", "[" + call("GetCSOSN", "[\"01\",\"T\",\"S\",\"01\"]") + "]",
         RpcDispatcher::kInvalidRequest},
        {"no version", "{\"id\":1,\"method\":\"GetCSOSN\",\"params\":[\"01\",\"T\",\"S\",\"01\"]}",
         RpcDispatcher::kInvalidRequest},
        {"version 1.0", "{\"jsonrpc\":\"1.0\",\"id\":1,\"method\":\"GetCSOSN\",\"params\":[]}",
         RpcDispatcher::kInvalidRequest},
        {"no method", "{\"jsonrpc\":\"2.0\",\"id\":1,\"params\":[]}",
         RpcDispatcher::kInvalidRequest},
        {"method not a string", "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":7,\"params\":[]}",
         RpcDispatcher::kInvalidRequest},
        {"no id (notification)",
         "{\"jsonrpc\":\"2.0\",\"method\":\"SetCSOSN\",\"params\":[" + good + ",\"\",\"\"]}",
         RpcDispatcher::kInvalidRequest},
        {"id an object", call("GetCSOSN", "[\"01\",\"T\",\"S\",\"01\"]", "{}"),
         RpcDispatcher::kInvalidRequest},
        {"unknown method", call("DropEverything", "[]"), RpcDispatcher::kMethodNotFound},
        {"method in other case", call("getcsosn", "[\"01\",\"T\",\"S\",\"01\"]"),
         RpcDispatcher::kMethodNotFound},
        {"named parameters", call("GetCSOSN", "{\"company\":\"01\"}"),
         RpcDispatcher::kInvalidParams},
        {"params a string", call("GetCSOSN", "\"01\""), RpcDispatcher::kInvalidParams},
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
    };
    const QStringList before = db->snapshot();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QJsonObject o = dispatch(c.body);
        EXPECT_EQ(o.value("error").toObject().value("code").toInt(), c.code);
        EXPECT_FALSE(o.value("error").toObject().value("message").toString().isEmpty());
    }
    EXPECT_EQ(db->snapshot(), before);
}

TEST_P(RpcTest, UnderstoodCallsAnswerAResultEnvelope) {
    // A string id comes back as it was sent.
    QJsonObject o = dispatch(call("GetCSOSN", "[\"01\",\"T\",\"S\",\"01\"]", "\"abc\""));
    EXPECT_EQ(o.value("id").toString(), u"abc");
    QJsonObject result = o.value("result").toObject();
    EXPECT_TRUE(result.value("ok").toBool());
    EXPECT_EQ(result.value("data").toObject().value("rows").toArray().size(), 15);
    EXPECT_EQ(result.value("byref").toArray().size(), 0);

    // A refusal of the store is a result, not a protocol error.
    AssignmentRow a;
    a.code = QStringLiteral("999");
    o = dispatch(call("SetCSOSN", "[" + deltaJson(AssignmentRow::insert(a)) + ",\"\",\"\"]", "7"));
    EXPECT_EQ(o.value("id").toInt(), 7);
    result = o.value("result").toObject();
    EXPECT_FALSE(result.value("ok").toBool());
    EXPECT_TRUE(result.value("message").toString().contains(u"CSOSN \"999\" inválido"));

    a.code = QStringLiteral("101");
    a.product = QStringLiteral("0000000015");
    o = dispatch(
        call("SetCSOSN", "[" + deltaJson(AssignmentRow::insert(a)) + ",\"\",\"0000000015\"]"));
    result = o.value("result").toObject();
    EXPECT_TRUE(result.value("ok").toBool());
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
    EXPECT_EQ(result.value("byref").toArray(), (QJsonArray{"", "0000000015"}));
}

INSTANTIATE_TEST_SUITE_P(Stores, RpcTest, ::testing::Values(Kind::Sqlite, Kind::Postgres),
                         [](const ::testing::TestParamInfo<Kind>& p) {
                             return storeName(p.param);
                         });

}  // namespace
