// Which assignment applies to an item: the levels (product and group, product, group, every
// product), the validity windows, invalid items, and the call as the protocol carries it; on
// each store, on a small fixture of its own where every row shows the part it plays.
#include "CsosnResolver.h"
#include "PacketCodec.h"
#include "ResolveFields.h"
#include "ResolveFixture.h"
#include "RpcDispatcher.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

namespace {

namespace R = ResolveFields;

class ResolveTest : public ResolveFixture {
protected:
    // Stores a rule of IE1, exit, operation 01 and answers its number. "" = none.
    QString rule(const QString& product, const QString& group, const QString& csosn,
                 const QString& start = {}, const QString& end = {},
                 const QString& interstate = QStringLiteral("N"),
                 const QString& operation = QStringLiteral("01")) {
        Rule r;
        r.product = product;
        r.group = group;
        r.csosn = csosn;
        r.start = start;
        r.end = end;
        r.interstate = interstate;
        r.operation = operation;
        return store(r);
    }

    // The answer's rows as "item situation level csosn number | reason".
    QStringList resolve(const std::vector<Item>& items) {
        const DataPacket answer = CsosnResolver(db->store()).resolve(itemsOf(items));
        EXPECT_EQ(answer.fields().size(), size_t(R::AnswerCount));
        QStringList rows;
        for (size_t r = 0; r < answer.rowCount(); ++r) {
            QStringList cells;
            for (int f : {R::ITEM, R::SITUACAO, R::NIVEL, R::CDFISCOPERSN, R::NRINCIDCSOSN})
                if (!answer.isNull(r, f))
                    cells << answer.text(r, f);
            rows << cells.join(u' ') + QStringLiteral(" | ") + answer.text(r, R::MOTIVO);
        }
        return rows;
    }
};

TEST_P(ResolveTest, TheMostSpecificLevelWinsAndEveryOtherCandidateSaysWhy) {
    const QString all = rule({}, {}, QStringLiteral("102"));
    const QString p1 = rule(QStringLiteral("P1"), {}, QStringLiteral("500"));
    const QString g = rule({}, QStringLiteral("001"), QStringLiteral("400"));
    // Not candidates: another interstate flag, another operation type, a group that is not the
    // product's.
    rule({}, {}, QStringLiteral("101"), {}, {}, QStringLiteral("S"));
    rule(QStringLiteral("P1"), {}, QStringLiteral("900"), {}, {}, QStringLiteral("N"),
         QStringLiteral("02"));
    rule({}, QStringLiteral("002"), QStringLiteral("300"));
    const auto lost = [](const QString& n, const char* level) {
        return QStringLiteral("perde para a CSOSN nº %1 (%2)").arg(n, QString::fromUtf8(level));
    };

    const std::vector<Item> items{
        {QStringLiteral("P1")}, {QStringLiteral("P2")}, {QStringLiteral("P3")}};
    EXPECT_EQ(resolve(items), (QStringList{
                                  "1 A produto 500 " + p1 + " | ",
                                  "1 P grupo fiscal 400 " + g + " | " + lost(p1, "produto"),
                                  "1 P todos 102 " + all + " | " + lost(p1, "produto"),
                                  "2 A grupo fiscal 400 " + g + " | ",
                                  "2 P todos 102 " + all + " | " + lost(g, "grupo fiscal"),
                                  "3 A todos 102 " + all + " | ",
                              }));

    // The product within its group beats the product alone.
    const QString p1g = rule(QStringLiteral("P1"), QStringLiteral("001"), QStringLiteral("103"));
    EXPECT_EQ(resolve({items[0]}).mid(0, 2),
              (QStringList{"1 A produto e grupo 103 " + p1g + " | ",
                           "1 P produto 500 " + p1 + " | " + lost(p1g, "produto e grupo")}));

    db->exec(QStringLiteral("DELETE FROM INCIDCSOSN WHERE NRINCIDCSOSN = ") + all);
    EXPECT_EQ(resolve({items[2]}), QStringList{"1 N | nenhuma regra"});
    EXPECT_EQ(resolve({items[1]}), QStringList{"1 A grupo fiscal 400 " + g + " | "});
}

// A rule outside its window loses, named with the date; its successor wins on its own dates;
// with none holding the item has no rule, and the ones that did not hold are still listed.
TEST_P(ResolveTest, ARuleOutsideItsWindowLosesToItsSuccessor) {
    const QString old =
        rule(QStringLiteral("P1"), {}, QStringLiteral("500"), {}, QStringLiteral("2027-01-31"));
    const QString next = rule(QStringLiteral("P1"), {}, QStringLiteral("101"),
                              QStringLiteral("2027-02-01"), QStringLiteral("2027-06-30"));
    struct Case {
        const char* date;
        QStringList rows;
    };
    const Case cases[] = {
        {"2027-01-31",
         {"1 A produto 500 " + old + " | ",
          "1 P produto 101 " + next + " | fora da vigência em 31/01/2027"}},
        {"2027-02-01",
         {"1 A produto 101 " + next + " | ",
          "1 P produto 500 " + old + " | fora da vigência em 01/02/2027"}},
        {"2027-07-01",
         {"1 N | nenhuma regra", "1 P produto 500 " + old + " | fora da vigência em 01/07/2027",
          "1 P produto 101 " + next + " | fora da vigência em 01/07/2027"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.date);
        EXPECT_EQ(resolve({{QStringLiteral("P1"), QString::fromLatin1(c.date)}}), c.rows);
    }
}

// An invalid item gets one row with every reason; the valid items around it are answered.
TEST_P(ResolveTest, AnInvalidItemGetsItsReasonAndTheOthersTheirRules) {
    const QString all = rule({}, {}, QStringLiteral("102"));
    struct Case {
        const char* name;
        Item item;
        const char* reason;
    };
    Item badDate{QStringLiteral("P1"), QStringLiteral("2027-02-30")};
    Item badDirection{QStringLiteral("P1")};
    badDirection.direction = QStringLiteral("X");
    Item noFlag{QStringLiteral("P1")};
    noFlag.interstate = QString();
    Item every{QStringLiteral("P1")};
    every.registration = QStringLiteral("T");
    Item twoFaults{QString(), QStringLiteral("05/01/2027")};
    twoFaults.company = QString();
    const Case cases[] = {
        {"impossible date", badDate, "Data inválida: 2027-02-30"},
        {"direction", badDirection, "Entrada/saída inválida: \"X\" (use E ou S)"},
        {"no interstate flag", noFlag, "Indicador interestadual inválido: \"\" (use S ou N)"},
        {"every registration", every,
         "Inscrição estadual inválida: T (um item é de uma inscrição)"},
        {"unknown product", Item{QStringLiteral("P9")}, "Produto não cadastrado: P9"},
        {"several faults", twoFaults, "Empresa vazia; Produto vazio; Data inválida: 05/01/2027"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(resolve({{QStringLiteral("P3")}, c.item, {QStringLiteral("P2")}}),
                  (QStringList{"1 A todos 102 " + all + " | ",
                               QStringLiteral("2 E | ") + QString::fromUtf8(c.reason),
                               "3 A todos 102 " + all + " | "}));
    }
}

// The call over JSON-RPC: a packet of items answers the rows; a parameter that is no packet of
// items is -32602; a call over the limit is refused with the limit in its message.
TEST_P(ResolveTest, TheCallAnswersAPacketAndRefusesBadOrOversizedOnes) {
    rule({}, {}, QStringLiteral("102"));
    RpcDispatcher dispatcher(db->store());
    auto call = [&](const std::string& params) {
        const auto reply = dispatcher.dispatch(
            R"({"jsonrpc":"2.0","id":1,"method":"ResolveCSOSN","params":[)" + params + "]}");
        return QJsonDocument::fromJson(QByteArray::fromStdString(reply.body)).object();
    };
    const QJsonObject good = call(PacketCodec::encode(itemsOf({{QStringLiteral("P1")}})));
    const QJsonObject data = good["result"]["data"].toObject();
    ASSERT_TRUE(good["result"]["ok"].toBool()) << QJsonDocument(good).toJson().toStdString();
    EXPECT_EQ(data["fields"].toArray().size(), R::AnswerCount);
    EXPECT_EQ(data["fields"][R::MOTIVO]["name"].toString(), QStringLiteral("MOTIVO"));
    EXPECT_EQ(data["rows"][0][R::SITUACAO].toString(), R::kApplies);

    std::vector<PacketField> withoutDate = R::itemFields();
    withoutDate.pop_back();
    const DataPacket noDate(withoutDate);
    struct Bad {
        const char* name;
        std::string params;
    };
    const Bad bad[] = {
        {"a field missing", PacketCodec::encode(noDate)},
        {"a text", R"("P1")"},
        {"rows without fields", R"({"rows": [["01"]]})"},
    };
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.name);
        const QJsonObject o = call(b.params);
        EXPECT_EQ(o["error"]["code"].toInt(), RpcDispatcher::kInvalidParams)
            << QJsonDocument(o).toJson().toStdString();
    }
    const QJsonObject missing = call(PacketCodec::encode(noDate));
    EXPECT_TRUE(missing["error"]["message"].toString().contains(R::kDocumentDate));

    const std::vector<Item> tooMany(CsosnResolver::kMaxItems + 1, Item{QStringLiteral("P1")});
    const QJsonObject refused = call(PacketCodec::encode(itemsOf(tooMany)));
    EXPECT_FALSE(refused["result"]["ok"].toBool(true));
    EXPECT_TRUE(
        refused["result"]["message"].toString().contains(QString::number(CsosnResolver::kMaxItems)))
        << refused["result"]["message"].toString().toStdString();
}

CSOSN_ON_EACH_STORE(ResolveTest);

}  // namespace
