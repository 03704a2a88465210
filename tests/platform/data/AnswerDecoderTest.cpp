// The answer decoded as it arrives against the decoding of the whole text: fed in random
// pieces, valid and malformed answers give the same result or the same failure, and the rows
// published on the way are readable from another thread while they arrive.
#include "ArrivingRows.h"
#include "CaseName.h"
#include "Exception.h"
#include "PacketCodec.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <random>
#include <thread>

namespace {

using PacketCodec::AnswerDecoder;
using PacketCodec::RpcIdentity;
using PacketCodec::ServerResult;

struct Outcome {
    bool raised = false;
    QString failure;
    ServerResult result;
    RpcIdentity identity;
};

Outcome whole(const std::string& text) {
    Outcome o;
    try {
        o.result = PacketCodec::decodeRpcResponse(text, &o.identity);
    } catch (const Exception& e) {
        o.raised = true;
        o.failure = e.message();
    }
    return o;
}

// Fed in pieces cut at the given offsets.
Outcome streamed(const std::string& text, const std::vector<size_t>& cuts,
                 std::shared_ptr<ArrivingRows> rows = {}) {
    Outcome o;
    AnswerDecoder decoder(std::move(rows), text.size());
    size_t at = 0;
    for (size_t cut : cuts) {
        decoder.feed(std::string_view(text).substr(at, cut - at));
        at = cut;
    }
    decoder.feed(std::string_view(text).substr(at));
    try {
        o.result = decoder.finish(&o.identity);
    } catch (const Exception& e) {
        o.raised = true;
        o.failure = e.message();
    }
    return o;
}

std::vector<size_t> randomCuts(size_t size, std::mt19937& random, size_t meanPiece) {
    std::vector<size_t> cuts;
    std::uniform_int_distribution<size_t> step(1, std::max<size_t>(1, 2 * meanPiece));
    for (size_t at = step(random); at < size; at += step(random)) cuts.push_back(at);
    return cuts;
}

std::vector<size_t> everyByte(size_t size) {
    std::vector<size_t> cuts;
    for (size_t at = 1; at < size; ++at) cuts.push_back(at);
    return cuts;
}

void expectSame(const Outcome& a, const Outcome& b, const std::string& text) {
    const std::string shown = text.size() > 300 ? text.substr(0, 300) + "..." : text;
    ASSERT_EQ(a.raised, b.raised) << shown << "\nwhole: " << a.failure.toStdString()
                                  << "\nstreamed: " << b.failure.toStdString();
    // A text that is not JSON fails with the parser's word for the first fault it meets (a
    // malformed text, or content after its end), and the parser meets a fault in the rows at
    // another step when it reads them apart; every other failure reads the same.
    const auto notJson = [](const QString& failure) {
        return failure.startsWith(QStringLiteral("Pacote de dados inválido: JSON malformado")) ||
               failure == QStringLiteral(
                              "Pacote de dados inválido: há conteúdo depois do fim do "
                              "JSON.");
    };
    if (!notJson(a.failure) || !notJson(b.failure)) {
        EXPECT_EQ(a.failure.toStdString(), b.failure.toStdString()) << text;
    }
    if (a.raised)
        return;
    EXPECT_EQ(a.identity.jsonrpc, b.identity.jsonrpc) << shown;
    EXPECT_EQ(a.identity.id, b.identity.id) << shown;
    EXPECT_EQ(a.result.ok, b.result.ok) << shown;
    EXPECT_EQ(a.result.message, b.result.message) << shown;
    EXPECT_EQ(a.result.byref, b.result.byref) << shown;
    ASSERT_EQ(a.result.data.has_value(), b.result.data.has_value()) << shown;
    if (a.result.data) {
        EXPECT_EQ(a.result.data->rowCount(), b.result.data->rowCount()) << shown;
        EXPECT_TRUE(*a.result.data == *b.result.data) << shown;
    }
}

// A packet whose values hold what the row scanner must step over: quotes, backslashes,
// brackets and commas inside texts, escapes, multibyte UTF-8, nulls and empty texts.
DataPacket bigPacket(size_t rows) {
    DataPacket p({{"CDEMPRESA", 2}, {"NMPRODUTO", 50}, {"DSGRUPOFISC", 40}, {"IDCHECK", 1}});
    const QString tricky[] = {
        QStringLiteral("Açúcar \"refinado\" [1kg], {caixa}"), QStringLiteral("a\\\"],[\"b"),
        QStringLiteral("tab\there nl\n ctl\x01 €"), QStringLiteral(""), QStringLiteral("]")};
    for (size_t r = 0; r < rows; ++r) {
        const size_t row = p.appendRow();
        p.setValue(row, 0, QString::number(r % 100).rightJustified(2, u'0'));
        p.setValue(row, 1, tricky[r % 5] + QString::number(r));
        if (r % 7 == 3)
            p.setNull(row, 2);
        else
            p.setValue(row, 2, QStringLiteral("Grupo %1").arg(r));
        p.setValue(row, 3, r % 2 ? QStringLiteral("S") : QStringLiteral("N"));
    }
    return p;
}

std::string answer(const ServerResult& result, long long id = 7) {
    std::string out = "{\"jsonrpc\":\"2.0\",\"id\":" + std::to_string(id) + ",\"result\":";
    PacketCodec::appendEncoded(out, result);
    out += '}';
    return out;
}

std::string loadAnswer(size_t rows) {
    ServerResult r;
    r.ok = true;
    r.data = bigPacket(rows);
    r.byref = {QStringLiteral("G1"), QString()};
    return answer(r);
}

const char* const kSmall[] = {
    // Accepted: the usual shape, spaces everywhere, members in other orders, no rows.
    R"({"jsonrpc":"2.0","id":1,"result":{"ok":true,"data":{"fields":[{"name":"A","size":2},{"name":"B"}],"rows":[["x",null],["]","[,\""],["",""]]},"byref":["v"]}})",
    " { \"result\" : { \"data\" : { \"fields\" : [ { \"name\" : \"A\" } ] , \"rows\" : [ [ \"1\" ] "
    ",\n"
    "\t[ null ] ] } , \"ok\" : true } , \"id\" : 3 , \"jsonrpc\" : \"2.0\" } ",
    R"({"jsonrpc":"2.0","id":2,"result":{"ok":true,"data":{"rows":[["a","b"]],"fields":[{"name":"A"},{"name":"B"}]},"byref":[]}})",
    R"({"jsonrpc":"2.0","id":2,"result":{"ok":true,"data":{"fields":[{"name":"A"}],"rows":[]},"byref":[]}})",
    R"({"jsonrpc":"2.0","id":2,"result":{"ok":true,"data":null,"byref":["a"]}})",
    R"({"jsonrpc":"2.0","id":"s","result":{"ok":false,"message":"Sem acesso","data":{"fields":[{"name":"A"}],"rows":[["x"]]}}})",
    R"({"jsonrpc":"2.0","id":4,"error":{"code":-32601,"message":"Método desconhecido"}})",
    R"({"jsonrpc":"2.0","id":4,"error":{"code":-32000,"data":{"rows":[1]}}})",
    // Repeated or escaped keys on the way to the rows: the last member counts, as for the
    // whole text.
    R"({"jsonrpc":"2.0","id":5,"result":{"ok":true,"data":{"fields":[{"name":"A"}],"rows":[["1"]],"rows":[["2"],["3"]]}}})",
    R"({"jsonrpc":"2.0","id":5,"result":{"ok":true,"data":{"fields":[{"name":"A"}],"rows":[["1"]]},"data":{"fields":[{"name":"B"}],"rows":[["9"]]}}})",
    R"({"jsonrpc":"2.0","id":5,"result":{"ok":true,"data":{"fields":[{"name":"A"}],"rows":[["1"]]}},"result":{"ok":false,"message":"outra"}})",
    R"({"jsonrpc":"2.0","id":5,"result":{"ok":true,"data":{"fields":[{"name":"A"}],"rows":[["1"]],"r\u006fws":[["2"]]}}})",
    R"({"jsonrpc":"2.0","id":5,"result":{"ok":true,"data":{"fields":[{"name":"A"}],"rows":[["1"]],"x":{"rows":[[1]]}}}})",
    // Refused: malformed rows, structure, values and endings.
    R"({"jsonrpc":"2.0","id":1,"result":{"ok":true,"data":{"fields":[{"name":"A"}],"rows":[["x"],]}}})",
    R"({"jsonrpc":"2.0","id":1,"result":{"ok":true,"data":{"fields":[{"name":"A"}],"rows":[,["x"]]}}})",
    R"({"jsonrpc":"2.0","id":1,"result":{"ok":true,"data":{"fields":[{"name":"A"}],"rows":[["x"] ["y"]]}}})",
    R"({"jsonrpc":"2.0","id":1,"result":{"ok":true,"data":{"fields":[{"name":"A"}],"rows":[["x"],,["y"]]}}})",
    R"({"jsonrpc":"2.0","id":1,"result":{"ok":true,"data":{"fields":[{"name":"A"}],"rows":[["x"],[1]]}}})",
    R"({"jsonrpc":"2.0","id":1,"result":{"ok":true,"data":{"fields":[{"name":"A"}],"rows":[["x"],"y"]}}})",
    R"({"jsonrpc":"2.0","id":1,"result":{"ok":true,"data":{"fields":[{"name":"A"}],"rows":[["x","y"]]}}})",
    R"({"jsonrpc":"2.0","id":1,"result":{"ok":true,"data":{"fields":[{"name":"A"},{"name":"B"}],"rows":[["x","y"],["z"]]}}})",
    R"({"jsonrpc":"2.0","id":1,"result":{"ok":true,"data":{"fields":[{"name":"A"}],"rows":[["x\q"]]}}})",
    R"({"jsonrpc":"2.0","id":1,"result":{"ok":true,"data":{"fields":[{"name":"A"}],"rows":[["x"}]}}})",
    R"({"jsonrpc":"2.0","id":1,"result":{"ok":true,"data":{"fields":[{"name":"A"}],"rows":[["x"]]]}}})",
    R"({"jsonrpc":"2.0","id":1,"result":{"ok":true,"data":{"fields":[{"name":"A"}],"rows":[["x"]]}}} [])",
    R"({"jsonrpc":"2.0","id":1,"result":{"ok":true,"data":{"fields":[{"name":"A"}],"rows":[["x"]]}},"error":{"code":1}})",
    R"({"jsonrpc":"2.0","id":1,"result":{"data":{"fields":[{"name":"A"}],"rows":[["x"]]}}})",
    R"({"jsonrpc":"2.0","id":1,"result":{"ok":true,"data":{"fields":[{"name":"A"},{"name":"A"}],"rows":[["x","y"]]}}})",
    R"({"jsonrpc":"2.0","id":1,"result":{"ok":true,"data":{"fields":[{"nome":"A"}],"rows":[["x"]]}}})",
    R"({"jsonrpc":"2.0","id":1,"result":{"ok":true,"data":{"fields":[],"rows":[["x"]]}}})",
    R"({"jsonrpc":"2.0","id":1,"result":{"ok":true,"data":{"fields":[{"name":"A"}],"rows":[["x"]]}})",
    "",
    "[]",
};

TEST(AnswerDecoder, SmallAnswersInEveryCutEqualTheWholeDecoding) {
    std::vector<std::string> texts(std::begin(kSmall), std::end(kSmall));
    // Invalid UTF-8 inside a row, and every prefix of the usual answer (an answer cut short).
    texts.push_back(
        std::string(
            R"({"jsonrpc":"2.0","id":1,"result":{"ok":true,"data":{"fields":[{"name":"A"}],"rows":[["x)") +
        "\xC3\x28" + R"("]]}}})");
    const std::string usual = kSmall[0];
    for (size_t n = 0; n < usual.size(); ++n) texts.push_back(usual.substr(0, n));
    std::mt19937 random(16);
    for (const std::string& text : texts) {
        const Outcome expected = whole(text);
        expectSame(expected, streamed(text, {}), text);
        expectSame(expected, streamed(text, everyByte(text.size())), text);
        for (int i = 0; i < 5; ++i)
            expectSame(expected, streamed(text, randomCuts(text.size(), random, 7)), text);
    }
}

TEST(AnswerDecoder, LargeAnswersInRandomPiecesEqualTheWholeDecoding) {
    std::mt19937 random(1616);
    const std::string valid = loadAnswer(6000);  // several batches of rows
    ASSERT_GT(valid.size(), size_t(200000));
    std::vector<std::string> texts = {valid};
    // A fault deep in the rows, past the first batches: a number, a short row, a bad escape,
    // a missing comma; and the answer cut in its rows.
    const size_t deep = valid.find("Grupo 5000");
    ASSERT_NE(deep, std::string::npos);
    for (const char* fault : {"1,", "\"a\"],[", "\\x", "\" \""}) {
        std::string t = valid;
        t.insert(deep - 1, fault);
        texts.push_back(t);
    }
    texts.push_back(valid.substr(0, deep));
    for (const std::string& text : texts) {
        const Outcome expected = whole(text);
        for (size_t mean : {size_t(1) << 10, size_t(1) << 14, size_t(1) << 17})
            expectSame(expected, streamed(text, randomCuts(text.size(), random, mean)), text);
    }
    const Outcome ok = streamed(valid, randomCuts(valid.size(), random, 4096));
    ASSERT_FALSE(ok.raised);
    EXPECT_EQ(ok.result.data->rowCount(), 6000u);
}

// Once the answer is in, the rows published on the way leave the shared store and a view is
// told: taken by the result, or dropped when the answer is refused at its end (a view must not
// go on showing rows of an answer that was not accepted).
struct AnswerEnd {
    const char* name;
    std::string text;
    bool raises;
    friend void PrintTo(const AnswerEnd& c, std::ostream* out) { *out << c.name; }
};

const std::string kPublishedHead =
    R"({"jsonrpc":"2.0","id":1,"result":{"ok":true,"data":{"fields":[{"name":"A"}],"rows":[["x"],["y"])";

const AnswerEnd kAnswerEnds[] = {
    {"Accepted", kPublishedHead + "]}}}", false},
    {"ContentAfterItsEnd", kPublishedHead + "]}}} []", true},
    {"CutInsideItsRows", kPublishedHead, true},
    {"NoOk",
     std::string(
         R"({"jsonrpc":"2.0","id":1,"result":{"data":{"fields":[{"name":"A"}],"rows":[["x"],["y"]]}}})"),
     true},
    {"RowsWiderThanTheLastFields", kPublishedHead + R"(],"fields":[{"name":"A"},{"name":"B"}]}}})",
     true},
};

class AnswerEndTest : public ::testing::TestWithParam<AnswerEnd> {};

TEST_P(AnswerEndTest, TakesThePublishedRowsAway) {
    const AnswerEnd& c = GetParam();
    auto rows = std::make_shared<ArrivingRows>();
    std::atomic<int> changes{0};
    rows->setOnChange([&] { ++changes; });
    AnswerDecoder decoder(rows, c.text.size());
    decoder.feed(c.text);
    ASSERT_GT(rows->rowCount(), 0u) << "the fixture publishes rows before the end";
    const int before = changes;
    bool raised = false;
    try {
        decoder.finish();
    } catch (const Exception&) {
        raised = true;
    }
    EXPECT_EQ(raised, c.raises);
    EXPECT_EQ(rows->rowCount(), 0u);
    EXPECT_TRUE(rows->row(0).empty());
    EXPECT_GT(changes.load(), before) << "the view was not told";
}

INSTANTIATE_TEST_SUITE_P(AnswerDecoder, AnswerEndTest, ::testing::ValuesIn(kAnswerEnds),
                         CaseName());

// The rows are read on another thread while a worker feeds the answer: every row read is whole
// and equal to the row of the final packet, the count only grows, and the final packet takes
// the rows over (the shared store is empty afterwards).
TEST(AnswerDecoder, RowsAreReadableWhileTheyArrive) {
    const std::string text = loadAnswer(20000);
    const DataPacket expected = bigPacket(20000);
    auto rows = std::make_shared<ArrivingRows>();
    std::atomic<int> changes{0};
    rows->setOnChange([&] { ++changes; });
    std::atomic<bool> done{false};
    // Half-way the worker waits until the reader has checked a row: on a loaded machine the
    // reader might otherwise not run at all before the answer is whole.
    std::atomic<bool> rowChecked{false};
    Outcome outcome;
    std::thread worker([&] {
        std::mt19937 random(7);
        AnswerDecoder decoder(rows, text.size());
        const std::vector<size_t> cuts = randomCuts(text.size(), random, 2048);
        size_t at = 0;
        for (size_t i = 0; i < cuts.size(); ++i) {
            decoder.feed(std::string_view(text).substr(at, cuts[i] - at));
            at = cuts[i];
            if (i == cuts.size() / 2) {
                const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
                while (!rowChecked && std::chrono::steady_clock::now() < until)
                    std::this_thread::yield();
            }
            std::this_thread::yield();
        }
        decoder.feed(std::string_view(text).substr(at));
        outcome.result = decoder.finish(&outcome.identity);
        done = true;
    });
    size_t seen = 0, checked = 0;
    std::mt19937 random(3);
    while (!done) {
        const size_t n = rows->rowCount();
        if (n == 0 && seen > 0)  // taken by finish
            continue;
        ASSERT_GE(n, seen);
        seen = n;
        if (n == 0 || rows->fields().size() != 4)
            continue;
        const size_t r = std::uniform_int_distribution<size_t>(0, n - 1)(random);
        const std::vector<std::optional<QString>> values = rows->row(r);
        if (values.empty())  // taken by finish meanwhile
            continue;
        ASSERT_EQ(values.size(), 4u);
        for (int f = 0; f < 4; ++f) {
            ASSERT_EQ(values[size_t(f)].has_value(), !expected.isNull(r, f));
            if (values[size_t(f)]) {
                ASSERT_EQ(*values[size_t(f)], expected.text(r, f)) << "row " << r;
            }
        }
        ++checked;
        rowChecked = true;
    }
    worker.join();
    EXPECT_GT(checked, 0u);
    EXPECT_GT(seen, 0u);
    EXPECT_GT(changes.load(), 1);
    ASSERT_TRUE(outcome.result.data);
    EXPECT_TRUE(*outcome.result.data == expected);
    EXPECT_EQ(rows->rowCount(), 0u);
}

}  // namespace
