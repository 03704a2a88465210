// GetCoberturaCSOSN's answer written as its findings are read, once per store: the same text as
// the answer encoded whole from the report's packet, in pieces where it may stream (through the
// dispatcher and through a real csosn-server process over HTTP/1.1), refused within the cap
// where it must be held whole, and a refused filter still answered whole as a refusal.
#include "CoverageFixture.h"
#include "CsosnModule.h"
#include "PacketCodec.h"
#include "RdmCSOSN.h"
#include "RpcDispatcher.h"
#include "ServerProcess.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <QJsonDocument>
#include <QJsonObject>

#include <string>

namespace {

using namespace CoverageRows;

const char* const kDay = "2027-01-15";

std::string callOf(const char* company) {
    return std::string(R"({"jsonrpc":"2.0","id":1,"method":")") +
           RdmCSOSN::kGetCoberturaCSOSN.name.toStdString() + R"(","params":[")" + company +
           R"(","T","S","01",")" + kDay + R"("]})";
}

class CoverageStreamedTest : public CoverageTest {
protected:
    // kExtra products more, and rules that give every list rows: the Todos rule of kMain (flag
    // N) without classification and ending within the month, a rule of a commission item.
    static constexpr int kExtra = 3000;

    void SetUp() override {
        CoverageTest::SetUp();
        if (IsSkipped())
            return;
        db->exec(QStringLiteral(
                     "WITH RECURSIVE g(n) AS (SELECT 0 UNION ALL SELECT n + 1 FROM g WHERE n < "
                     "%1) INSERT INTO PRODUTO (CDPRODUTO, CDARVPROD, NMPRODUTO, CDNVPRODUTO) "
                     "SELECT CAST(1000000000 + n AS TEXT), '5.' || CAST(10000 + n AS TEXT), "
                     "'Produto \"' || CAST(n AS TEXT) || '\" de teste', '3' FROM g")
                     .arg(kExtra - 1));
        add(rule("102").until("2027-01-31"));
        add(rule("101", kCommission.code));
    }

    // The answer as the report's packet encodes it whole.
    std::string whole() {
        CsosnModule module(db->store());
        const PacketCodec::ServerResult report = module.GetCoberturaCSOSN(
            kCompany, QStringLiteral("T"), kExit, kSale, QString::fromLatin1(kDay));
        const DataPacket& p = *report.data;
        // Products 3 + kExtra: S for kMain's flag S and both of kBranch's, T and C for kMain's
        // flag N; one rule in I, one in V.
        const size_t products = 3 + kExtra;
        EXPECT_EQ(p.rowCount(), 5 * products + 2);
        EXPECT_EQ(list(p, C::kUnreachable).size(), 1);
        EXPECT_EQ(list(p, C::kEnding).size(), 1);
        EXPECT_EQ(list(p, C::kUnclassified).size(), qsizetype(products));
        return R"({"jsonrpc":"2.0","id":1,"result":)" + PacketCodec::encode(report) + "}";
    }
};

TEST_P(CoverageStreamedTest, TheAnswerLeavesInPiecesAndIsTheTextOfTheWholeAnswer) {
    if (IsSkipped())
        return;
    const std::string expected = whole();
    ASSERT_GT(expected.size(), 4 * RpcDispatcher::kPieceBytes);

    RpcDispatcher dispatcher(db->store());
    std::string joined;
    size_t pieces = 0, largest = 0;
    const RpcDispatcher::Flush flush = [&](std::string&& piece) {
        ++pieces;
        largest = std::max(largest, piece.size());
        joined += piece;
        return true;
    };
    const RpcDispatcher::Reply streamed = dispatcher.dispatch(callOf("01"), {}, {}, flush);
    EXPECT_TRUE(streamed.streamed);
    EXPECT_FALSE(streamed.cut);
    joined += streamed.body;
    EXPECT_GT(pieces, 3u);
    EXPECT_LE(largest, RpcDispatcher::kPieceBytes + 4096) << "a piece and one row";
    EXPECT_TRUE(joined == expected);
    ASSERT_EQ(streamed.calls.size(), 1u);
    EXPECT_EQ(streamed.calls[0].outcome(),
              QStringLiteral("ok, %1 achados de cobertura").arg(5 * (3 + kExtra) + 2));

    // Without a flush (held whole) the same text; in a batch the same text inside the list.
    const RpcDispatcher::Reply held = dispatcher.dispatch(callOf("01"));
    EXPECT_FALSE(held.streamed);
    EXPECT_TRUE(held.body == expected);
    std::string batch;
    const RpcDispatcher::Reply inBatch =
        dispatcher.dispatch("[" + callOf("01") + "]", {}, {}, [&](std::string&& piece) {
            batch += piece;
            return true;
        });
    batch += inBatch.body;
    EXPECT_TRUE(batch == "[" + expected + "]");
}

TEST_P(CoverageStreamedTest, AnAnswerHeldWholePastItsCapIsRefusedAndARefusalIsAnsweredWhole) {
    if (IsSkipped())
        return;
    RpcDispatcher capped(db->store(), {}, RpcDispatcher::Limits{.maxAnswerBytes = 64 * 1024});
    const RpcDispatcher::Reply refused = capped.dispatch(callOf("01"));
    const QJsonObject answer =
        QJsonDocument::fromJson(QByteArray::fromStdString(refused.body)).object();
    EXPECT_EQ(answer["error"].toObject()["code"].toInt(), RpcDispatcher::kAnswerTooLarge)
        << refused.body.substr(0, 300);
    EXPECT_LT(refused.body.size(), size_t(1024)) << "the refusal, not the rows before it";

    // A filter that names nothing is refused before the first row, also where it could stream.
    RpcDispatcher dispatcher(db->store());
    bool flushed = false;
    const RpcDispatcher::Reply unknown =
        dispatcher.dispatch(callOf("99"), {}, {}, [&](std::string&&) {
            flushed = true;
            return true;
        });
    EXPECT_FALSE(flushed);
    const QJsonObject result = QJsonDocument::fromJson(QByteArray::fromStdString(unknown.body))
                                   .object()["result"]
                                   .toObject();
    EXPECT_FALSE(result["ok"].toBool());
    EXPECT_EQ(result["message"].toString(), QStringLiteral("Empresa 99 não cadastrada."));
}

TEST_P(CoverageStreamedTest, TheServerSendsTheAnswerChunkedOverHttp) {
    if (IsSkipped())
        return;
    const std::string expected = whole();
    ServerProcess server({QStringLiteral("--db"), db->url()});
    httplib::Client http(server.host().toStdString(), server.port());
    http.set_read_timeout(60, 0);
    auto answer = http.Post("/FIS41730.rdmCSOSN", callOf("01"), "application/json");
    ASSERT_TRUE(answer) << httplib::to_string(answer.error());
    EXPECT_EQ(answer->status, 200);
    EXPECT_EQ(answer->get_header_value("Transfer-Encoding"), "chunked");
    EXPECT_FALSE(answer->has_header("Content-Length"));
    EXPECT_EQ(answer->body.size(), expected.size());
    EXPECT_TRUE(answer->body == expected);
}

CSOSN_ON_EACH_STORE(CoverageStreamedTest);

}  // namespace
