#include "Exception.h"
#include "PacketCodec.h"

#include <gtest/gtest.h>

namespace {

DataPacket sample() {
    DataPacket p({{"CDEMPRESA", 2}, {"NMPRODUTO", 50}, {"IDCHECK", 1}});
    const std::vector<std::vector<std::optional<QString>>> rows = {
        {QString("01"), QString("Açúcar \"refinado\" 1kg"), std::nullopt},
        {QString("02"), QString(""), QString("S")},
        {std::nullopt, QString("tab\there\\ nl\n cr\r ctl\x01 ff\f bs\b €"), QString("N")},
    };
    for (const auto& values : rows) {
        const size_t r = p.appendRow();
        for (int f = 0; f < 3; ++f) p.setValue(r, f, values[size_t(f)]);
    }
    return p;
}

TEST(PacketCodec, PacketRoundTripKeepsNullEmptyAndEscapedTexts) {
    const DataPacket p = sample();
    const std::string json = PacketCodec::encode(p);
    EXPECT_NE(json.find(R"("Açúcar \"refinado\" 1kg")"), std::string::npos) << json;
    EXPECT_NE(json.find(R"(tab\there\\ nl\n cr\r ctl\u0001 ff\f bs\b €)"), std::string::npos)
        << json;
    EXPECT_NE(json.find(R"(["01","Açúcar)"), std::string::npos);
    const DataPacket back = PacketCodec::decodePacket(json);
    EXPECT_EQ(back, p);
    EXPECT_TRUE(back.isNull(0, 2));
    EXPECT_FALSE(back.isNull(1, 1));
    EXPECT_EQ(back.text(1, 1), QString(""));
    EXPECT_EQ(back.fields()[1].name, QString("NMPRODUTO"));
    EXPECT_EQ(back.fields()[1].size, 50);
}

TEST(PacketCodec, DecodesMembersInAnyOrderAndUnicodeEscapes) {
    const DataPacket p = PacketCodec::decodePacket(
        R"( {"rows": [["\u00e1baco", null]], "extra": {"x": [1,2]}, "fields": [{"size": 3, "name": "A"}, {"name": "B"}]} )");
    ASSERT_EQ(p.rowCount(), 1u);
    EXPECT_EQ(p.text(0, 0), QString("ábaco"));
    EXPECT_TRUE(p.isNull(0, 1));
    EXPECT_EQ(p.fields()[0].size, 3);
    EXPECT_EQ(p.fields()[1].size, 20);  // the string-field default
}

TEST(PacketCodec, MalformedPacketsRaiseClearMessages) {
    struct Case {
        const char* json;
        const char* expected;  // part of the message
    };
    const Case cases[] = {
        {"", "JSON malformado"},
        {"[1,2]", "O pacote deve ser um objeto"},
        {R"({"fields": []})", "\"fields\" e \"rows\""},
        {R"({"fields": [{"name":"A"}], "rows": [["x","y"]]})",
         "têm 2 valores, mas o pacote tem 1 campos"},
        {R"({"fields": [{"name":"A"},{"name":"B"}], "rows": [["x","y"],["z"]]})",
         "registro 2 tem 1 valores"},
        {R"({"fields": [{"name":"A"}], "rows": [[12]]})", "deve ser texto ou nulo, veio número"},
        {R"({"fields": [{"name":"A"}], "rows": [["x"]]} trailing)", "JSON"},
        {R"({"fields": [{"name":"A"}], "rows": [["x"]]} {})", "depois do fim"},
        {R"({"fields": [{"size":2}], "rows": []})", "não tem nome"},
        {R"({"fields": [{"name":"A"},{"name":"A"}], "rows": []})", "mais de uma vez"},
        {R"({"fields": [{"name":"A","size":"2"}], "rows": []})", "tamanho"},
        {R"({"fields": [{"name":"A"}], "rows": [["x"]])", "JSON malformado"},
        {R"({"fields": [{"name":"A"}], "rows": ["x"]})", "Cada registro deve ser uma lista"},
        {"{\"fields\": [{\"name\":\"A\"}], \"rows\": [[\"\xff\"]]}", "JSON malformado"},
    };
    for (const Case& c : cases) {
        try {
            PacketCodec::decodePacket(c.json);
            ADD_FAILURE() << "accepted: " << c.json;
        } catch (const Exception& e) {
            EXPECT_TRUE(e.message().startsWith(u"Pacote de dados inválido")) << e.what();
            EXPECT_TRUE(e.message().contains(QString::fromUtf8(c.expected)))
                << c.json << " -> " << e.what();
        }
    }
}

TEST(PacketCodec, DeltaRoundTripOfEachKind) {
    DeltaPacket d({{"K", 2}, {"V", 10}});
    auto row = [&](const char* k, std::optional<QString> v) {
        const size_t r = d.rows().appendRow();
        d.rows().setValue(r, 0, QString(k));
        d.rows().setValue(r, 1, v);
        return int64_t(r);
    };
    d.addChange({DeltaPacket::Op::Insert, -1, row("01", QString("novo"))});
    const int64_t old = row("02", QString("antes"));
    d.addChange({DeltaPacket::Op::Modify, old, row("02", std::nullopt)});
    d.addChange({DeltaPacket::Op::Delete, row("03", QString("x")), -1});
    const std::string json = PacketCodec::encode(d);
    EXPECT_NE(json.find(R"({"op":"modify","old":["02","antes"],"new":["02",null]})"),
              std::string::npos)
        << json;
    EXPECT_EQ(PacketCodec::decodeDelta(json), d);

    for (const char* bad :
         {R"({"fields":[{"name":"K"}],"changes":[{"op":"modify","new":["1"]}]})",
          R"({"fields":[{"name":"K"}],"changes":[{"op":"upsert","new":["1"]}]})",
          R"({"fields":[{"name":"K"}],"changes":[{"op":"insert","new":["1","2"]}]})",
          R"({"fields":[{"name":"K"}],"rows":[]})"})
        EXPECT_THROW(PacketCodec::decodeDelta(bad), Exception) << bad;
}

TEST(PacketCodec, RpcResponses) {
    PacketCodec::ServerResult ok;
    ok.ok = true;
    ok.data = sample();
    ok.byref = {QString("a\"b"), QString("")};
    const std::string rpc = R"({"jsonrpc":"2.0","id":7,"result":)" + PacketCodec::encode(ok) + "}";
    const auto back = PacketCodec::decodeRpcResponse(rpc);
    EXPECT_TRUE(back.ok);
    ASSERT_TRUE(back.data.has_value());
    EXPECT_EQ(*back.data, *ok.data);
    EXPECT_EQ(back.byref, ok.byref);

    PacketCodec::ServerResult refused;
    refused.message = QString("Registro alterado por outro usuário.");
    const auto r2 = PacketCodec::decodeRpcResponse(R"({"jsonrpc":"2.0","id":1,"result":)" +
                                                   PacketCodec::encode(refused) + "}");
    EXPECT_FALSE(r2.ok);
    EXPECT_EQ(r2.message, refused.message);
    EXPECT_FALSE(r2.data.has_value());

    const auto r3 = PacketCodec::decodeRpcResponse(
        R"({"jsonrpc":"2.0","id":null,"error":{"code":-32601,"message":"Method not found"}})");
    EXPECT_FALSE(r3.ok);
    EXPECT_EQ(r3.message, QString("Method not found"));

    for (const char* bad :
         {R"({"jsonrpc":"2.0","id":1})", R"({"jsonrpc":"2.0","id":1,"result":{"data":null}})",
          R"({"jsonrpc":"2.0","id":1,"result":{"ok":"yes"}})",
          R"({"jsonrpc":"2.0","id":1,"result":{"ok":true,"data":{"fields":[]}}})", "<html>"})
        EXPECT_THROW(PacketCodec::decodeRpcResponse(bad), Exception) << bad;
}

// Decoding where the text lies: the answer's own buffer takes the parser's padding and is given
// back unchanged, whether or not it had room reserved; what follows the JSON is still refused.
TEST(PacketCodec, RpcAnswersDecodedInTheirOwnBuffer) {
    PacketCodec::ServerResult ok;
    ok.ok = true;
    ok.data = sample();
    const std::string text = R"({"jsonrpc":"2.0","id":7,"result":)" + PacketCodec::encode(ok) + "}";
    for (const bool reserved : {true, false}) {
        std::string body;
        if (reserved)
            body.reserve(text.size() + PacketCodec::kDecodePadding);
        body = text;
        const char* buffer = body.data();
        PacketCodec::RpcIdentity identity;
        const auto back = PacketCodec::decodeRpcAnswer(body, &identity);
        ASSERT_TRUE(back.data.has_value());
        EXPECT_EQ(*back.data, *ok.data);
        EXPECT_EQ(identity.id, "7");
        EXPECT_EQ(body, text);
        if (reserved) {
            EXPECT_EQ(body.data(), buffer);  // no second buffer
        }
    }
    std::string trailing = text + " x";
    EXPECT_THROW(PacketCodec::decodeRpcAnswer(trailing), Exception);
    EXPECT_EQ(trailing, text + " x");

    std::string packet = PacketCodec::encode(*ok.data);
    EXPECT_EQ(PacketCodec::decodePacketInPlace(packet), *ok.data);
}

}  // namespace
