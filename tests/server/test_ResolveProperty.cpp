// The resolution against a plain reference written here: on random rule sets (every key of the
// fixture's registrations, directions, operation types, interstate flags, products and groups
// may get rules, each with one to three windows) and random items, the server's answer equals
// the reference's, row by row, on each store. Seeded: a failure names its seed and reruns alike.
#include "CsosnResolver.h"
#include "ResolveFixture.h"
#include "ValidityDate.h"

#include <gtest/gtest.h>

#include <QDate>
#include <algorithm>
#include <random>
#include <set>
#include <tuple>

namespace {

namespace R = ResolveFields;

class ResolvePropertyTest : public ResolveFixture {
protected:
    // The answer the rules give the items, from nothing but the rule of precedence: every rule
    // of the item's parameters is a candidate when its product is the item's or none and its
    // group is the product's or none; it scores 1 to 4 by what it names (product and group,
    // product, group, neither); of the candidates whose window holds the date the lowest score
    // applies; the rest lose, by score and then by window.
    static QStringList reference(const std::vector<Rule>& rules, const std::vector<Item>& items) {
        static const char* const levels[] = {"", "produto e grupo", "produto", "grupo fiscal",
                                             "todos"};
        QStringList rows;
        for (size_t i = 0; i < items.size(); ++i) {
            const Item& item = items[i];
            const QString n = QString::number(i + 1);
            if (!ValidityDate::fromIso(item.date)) {
                rows << n + QStringLiteral(" E | Data inválida: ") + item.date;
                continue;
            }
            if (!QStringList{"P1", "P2", "P3", "P4"}.contains(item.product)) {
                rows << n + QStringLiteral(" E | Produto não cadastrado: ") + item.product;
                continue;
            }
            struct Scored {
                int score;
                const Rule* rule;
            };
            std::vector<Scored> candidates;
            for (const Rule& r : rules) {
                if (r.registration != item.registration || r.direction != item.direction ||
                    r.operation != item.operation || r.interstate != item.interstate)
                    continue;
                if (!r.product.isEmpty() && r.product != item.product)
                    continue;
                if (!r.group.isEmpty() && r.group != groupOf(item.product))
                    continue;
                const int score = !r.product.isEmpty() ? (!r.group.isEmpty() ? 1 : 2)
                                                       : (!r.group.isEmpty() ? 3 : 4);
                candidates.push_back({score, &r});
            }
            std::sort(candidates.begin(), candidates.end(), [](const Scored& a, const Scored& b) {
                return std::tie(a.score, a.rule->start) < std::tie(b.score, b.rule->start);
            });
            auto holds = [&](const Rule& r) {
                return (r.start.isEmpty() || r.start <= item.date) &&
                       (r.end.isEmpty() || item.date <= r.end);
            };
            const Scored* winner = nullptr;
            for (const Scored& c : candidates)
                if (holds(*c.rule) && (!winner || c.score < winner->score))
                    winner = &c;
            auto row = [&](const char* situation, const Scored& c, const QString& why) {
                return QStringLiteral("%1 %2 %3 %4 %5 | %6")
                    .arg(n, QString::fromLatin1(situation), QString::fromUtf8(levels[c.score]),
                         c.rule->csosn, c.rule->number, why);
            };
            rows << (winner ? row("A", *winner, {}) : n + QStringLiteral(" N | nenhuma regra"));
            const QString shownDate = ValidityDate::isoToDisplay(item.date);
            for (const Scored& c : candidates)
                if (&c != winner)
                    rows << row("P", c,
                                holds(*c.rule)
                                    ? QStringLiteral("perde para a CSOSN nº %1 (%2)")
                                          .arg(winner->rule->number,
                                               QString::fromUtf8(levels[winner->score]))
                                    : QStringLiteral("fora da vigência em %1").arg(shownDate));
        }
        return rows;
    }

    QStringList resolved(const std::vector<Item>& items) {
        const DataPacket answer = CsosnResolver(db->store()).resolve(itemsOf(items));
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

TEST_P(ResolvePropertyTest, TheAnswerEqualsThePlainReferenceOnRandomRulesAndItems) {
    const QStringList registrations{"IE1", "IE2"};
    const std::vector<std::pair<QString, QString>> operations{
        {"S", "01"}, {"S", "02"}, {"E", "01"}};
    const QStringList flags{"N", "S"};
    const QStringList products{"", "P1", "P2", "P3", "P4"};
    const QStringList groups{"", "001", "002"};
    const QStringList codes{"101", "102", "103", "201", "202", "203", "300", "400", "500", "900"};
    const QDate first(2026, 12, 1);

    for (const unsigned seed : {11u, 27u, 2027u}) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        db->exec(QStringLiteral("DELETE FROM INCIDCSOSN"));
        std::mt19937 random(seed);
        auto pick = [&](const auto& list) {
            return list[size_t(std::uniform_int_distribution<size_t>(0, list.size() - 1)(random))];
        };
        auto chance = [&](int percent) {
            return std::uniform_int_distribution<int>(1, 100)(random) <= percent;
        };
        auto day = [&](int from, int to) {
            return ValidityDate::toIso(
                first.addDays(std::uniform_int_distribution<int>(from, to)(random)));
        };

        // Distinct keys, each with windows that follow one another (gaps allowed), the first
        // maybe open at its start and the last maybe open at its end.
        std::vector<Rule> rules;
        std::set<QString> keys;
        while (keys.size() < 60) {
            Rule r;
            r.registration = pick(registrations);
            std::tie(r.direction, r.operation) = pick(operations);
            r.interstate = pick(flags);
            r.product = pick(products);
            r.group = pick(groups);
            // Most product rules name the product's own group or none, as clerks write them.
            if (!r.product.isEmpty() && !r.group.isEmpty() && chance(70))
                r.group = groupOf(r.product);
            const QString key = QStringList{r.registration, r.direction, r.operation,
                                            r.interstate,   r.product,   r.group}
                                    .join(u'|');
            if (!keys.insert(key).second)
                continue;
            const int windows = std::uniform_int_distribution<int>(1, 3)(random);
            std::vector<QString> bounds;
            for (int b = 0; b < windows * 2; ++b) bounds.push_back(day(0, 420));
            std::sort(bounds.begin(), bounds.end());
            bounds.erase(std::unique(bounds.begin(), bounds.end()), bounds.end());
            for (size_t w = 0; w + 1 < bounds.size() || w == 0; w += 2) {
                Rule dated = r;
                dated.csosn = pick(codes);
                dated.start = w == 0 && chance(40) ? QString() : bounds[w];
                dated.end = w + 1 >= bounds.size() || (w + 3 >= bounds.size() && chance(40))
                                ? QString()
                                : bounds[w + 1];
                dated.number = store(dated);
                rules.push_back(dated);
                if (dated.end.isEmpty())
                    break;
            }
        }

        std::vector<Item> items;
        for (int i = 0; i < 300; ++i) {
            Item item{pick(QStringList{"P1", "P2", "P3", "P4"}), day(-10, 440), pick(flags)};
            item.registration = pick(registrations);
            std::tie(item.direction, item.operation) = pick(operations);
            if (chance(2))
                item.product = QStringLiteral("P9");
            if (chance(2))
                item.date = QStringLiteral("2027-02-29");
            items.push_back(item);
        }
        const QStringList expected = reference(rules, items);
        // The rule set is no degenerate one: the answer has every kind of row.
        for (const char* kind :
             {" A ", " N ", " E ", "perde para", "fora da vigência", "produto e grupo", " todos "})
            EXPECT_TRUE(expected.join(u'\n').contains(QString::fromUtf8(kind))) << kind;
        const QStringList actual = resolved(items);
        ASSERT_EQ(actual.size(), expected.size());
        for (qsizetype r = 0; r < expected.size(); ++r)
            ASSERT_EQ(actual[r], expected[r]) << "row " << r;
    }
}

CSOSN_ON_EACH_STORE(ResolvePropertyTest);

}  // namespace
