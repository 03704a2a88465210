// The coverage report (GetCoberturaCSOSN) against the store, once per store of the test run:
// which products no assignment reaches, which only the "Todos" one reaches, which assignments
// no product can reach, which end soon and which apply without the IBS/CBS classification, on
// a small fixture of its own where each finding is named; and the report's counts against
// plain SQL counts of the demonstration data.
#include "CoverageFixture.h"
#include "Exception.h"
#include "ValidityDate.h"

#include <gtest/gtest.h>

#include <QStringList>
#include <algorithm>
#include <map>
#include <optional>

namespace {

using namespace CoverageRows;

TEST_P(CoverageTest, ProductRuleGroupRuleAndTodosCoverTheirProductsAndTheRestIsListed) {
    if (IsSkipped())
        return;
    add(rule("102"));                  // Todos
    add(rule("500", kP1.code));        // the product P1
    add(rule("400", kTodos, kGroup));  // the group of P1 and P2
    const QString day = QStringLiteral("2026-12-15");

    DataPacket p = report(day);
    EXPECT_EQ(list(p, C::kOnlyTodos), QStringList{QStringLiteral("111 N 103 102")})
        << "P1 gets its product rule and P2 the group's: only P3 is left to Todos";
    // Each registration and flag on its own: the branch and the interstate sales have no rule.
    const QStringList everyProduct = {QStringLiteral("101"), QStringLiteral("102"),
                                      QStringLiteral("103")};
    // Nine rows are expected: three products for each of three pairs of registration and flag.
    // They are built in the report's order because the lists are compared element by element, so a
    // different order fails just as a missing row does.
    QStringList uncovered;
    for (const QString& key :
         {QStringLiteral("111 S"), QStringLiteral("222 N"), QStringLiteral("222 S")})
        for (const QString& tree : everyProduct) uncovered << key + u' ' + tree;
    EXPECT_EQ(list(p, C::kUncovered), uncovered) << "the commission item is no product here";

    db->exec(
        QStringLiteral("DELETE FROM INCIDCSOSN WHERE CDPRODUTO IS NULL AND CDGRUPOFISC IS "
                       "NULL"));
    p = report(day, kMain);
    // The flag S of 111 has no rule and would add all three products, so only the rows with the
    // flag N are compared.
    EXPECT_EQ(mainNotInterstate(list(p, C::kUncovered)), QStringList{QStringLiteral("111 N 103")})
        << "without Todos nothing reaches P3";
    EXPECT_TRUE(list(p, C::kOnlyTodos).isEmpty());
    EXPECT_TRUE(list(p, C::kUnclassified).isEmpty()) << "no classification is due in 2026";
}

// Both ends of a window belong to it. The dates are chosen on the last day of a rule and on the
// day after, or on the first day of the next, so that a comparison off by one day in either
// direction changes a list.
TEST_P(CoverageTest, OnlyRulesWhoseWindowHoldsTheDateCount) {
    if (IsSkipped())
        return;
    // Todos from February on; P1's rule until the end of January, the group's until 10/01.
    add(rule("102").from("2027-02-01"));
    add(rule("500", kP1.code).until("2027-01-31"));
    add(rule("400", kTodos, kGroup).until("2026-12-10"));
    struct Case {
        const char* date;
        QStringList uncovered;  // of kMain, flag N
        QStringList onlyTodos;
    };
    const Case cases[] = {
        {"2026-12-10", {QStringLiteral("111 N 103")}, {}},
        {"2026-12-11", {QStringLiteral("111 N 102"), QStringLiteral("111 N 103")}, {}},
        {"2027-01-31", {QStringLiteral("111 N 102"), QStringLiteral("111 N 103")}, {}},
        {"2027-02-01",
         {},
         {QStringLiteral("111 N 101 102"), QStringLiteral("111 N 102 102"),
          QStringLiteral("111 N 103 102")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.date);
        const DataPacket p = report(QString::fromLatin1(c.date), kMain);
        EXPECT_EQ(mainNotInterstate(list(p, C::kUncovered)), c.uncovered);
        EXPECT_EQ(list(p, C::kOnlyTodos), c.onlyTodos);
    }
}

TEST_P(CoverageTest, UnreachableRulesNameWhyNoProductReachesThem) {
    if (IsSkipped())
        return;
    add(rule("101", kCommission.code));
    add(rule("102", kP3.code, kGroup));  // P3 has no group
    // P1 is of group 001 and this rule asks for 002. A rule with both fields needs both to match,
    // so it reaches nothing although the product and the group both exist.
    add(rule("103", kP1.code, kCommissionGroup));
    add(rule("400", kTodos, kCommissionGroup));  // its one product is a commission item
    add(rule("500", kTodos, kEmptyGroup).on(kBranch, QStringLiteral("S")));
    // Reachable, or no longer in force: not listed.
    add(rule("900", kP1.code, kGroup));
    add(rule("400", kTodos, kGroup));
    // This group has no products either, but the rule ended on 14/01 and the report is of 15/01,
    // so a rule already over must not be listed whatever its fault.
    add(rule("500", kTodos, kEmptyGroup).until("2027-01-14"));

    // A dash stands where the rule names no product, and such rows come before those with a tree
    // code. Group 002 reads as having no products although a commission item belongs to it,
    // because commission items do not count as products.
    const QStringList expected = {
        QStringLiteral("111 N - 400: grupo sem produtos (grupo 002)"),
        QStringLiteral("111 N 101 103: produto fora do grupo da regra (produto do grupo 001, "
                       "regra do grupo 002)"),
        QStringLiteral("111 N 103 102: produto fora do grupo da regra (produto sem grupo, regra "
                       "do grupo 001)"),
        QStringLiteral("111 N 901 101: produto de comissão"),
        QStringLiteral("222 S - 500: grupo sem produtos (grupo 003)"),
    };
    EXPECT_EQ(list(report(QStringLiteral("2027-01-15")), C::kUnreachable), expected);
    // The first four rows belong to registration 111, so mid(4) leaves just the row of 222.
    EXPECT_EQ(list(report(QStringLiteral("2027-01-15"), kBranch), C::kUnreachable), expected.mid(4))
        << "a registration's report holds its own rules";
}

// The limit is the report's date plus 30 days: 15/01 plus 16 days is 31/01, and 14 more give
// 14/02. Both the date itself and that last day are included.
TEST_P(CoverageTest, RulesEndingWithinThirtyDaysSayWhatFollows) {
    if (IsSkipped())
        return;
    add(rule("101", kP1.code).until("2027-01-20"));  // followed the next day
    add(rule("102", kP1.code).from("2027-01-21"));
    add(rule("103", kP2.code).until("2027-02-14"));           // the 30th day: in, nothing follows
    add(rule("300", kP3.code).until("2027-02-15"));           // the 31st day: out
    add(rule("400").until("2027-01-14"));                     // ended the day before: out
    add(rule("500").from("2027-01-15").until("2027-01-15"));  // the day itself: in, then a gap
    add(rule("900").from("2027-01-20"));

    EXPECT_EQ(list(report(QStringLiteral("2027-01-15")), C::kEnding),
              (QStringList{QStringLiteral("111 N - 500: termina em 15/01/2027; a regra seguinte "
                                          "só começa em 20/01/2027"),
                           QStringLiteral("111 N 101 101: termina em 20/01/2027; outra regra "
                                          "segue a partir de 21/01/2027"),
                           QStringLiteral("111 N 102 103: termina em 14/02/2027 sem outra regra "
                                          "em seguida")}));
}

TEST_P(CoverageTest, FromTheFourthOfJanuary2027TheApplyingRuleMustBeClassified) {
    if (IsSkipped())
        return;
    add(rule("102").classified(kClass));
    add(rule("400", kTodos, kGroup).classified(kClass));
    add(rule("500", kP1.code));  // wins over the classified group rule
    // Product and group together rank above the product alone, so this rule decides for P2. Its
    // classification is in force on 04/01 and no longer on 06/01, which is what the last two cases
    // tell apart.
    add(rule("103", kP2.code, kGroup).classified(kEndingClass));
    add(rule("101", kP2.code).classified(kClass));  // loses to P2's rule of product and group
    struct Case {
        const char* date;
        QStringList unclassified;  // of kMain, flag N
    };
    const QString missing =
        QStringLiteral(": a regra que se aplica não tem a classificação tributária do IBS/CBS");
    const Case cases[] = {
        {"2027-01-03", {}},
        {"2027-01-04", {QStringLiteral("111 N 101 500") + missing}},
        {"2027-01-06",
         {QStringLiteral("111 N 101 500") + missing,
          QStringLiteral("111 N 102 103: classificação tributária 000002 fora da vigência em "
                         "06/01/2027")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.date);
        const QStringList rows = list(report(QString::fromLatin1(c.date), kMain), C::kUnclassified);
        EXPECT_EQ(mainNotInterstate(rows), c.unclassified);
        // The unfiltered size is compared as well: the flag S has no applying rule to classify, so
        // its products must not show up in this list.
        EXPECT_EQ(rows.size(), c.unclassified.size()) << "uncovered products are listed as such";
    }
}

TEST_P(CoverageTest, RowsComeByListThenRegistrationFlagAndTree) {
    if (IsSkipped())
        return;
    add(rule("102").on(kBranch, QStringLiteral("S")).until("2027-01-20"));
    add(rule("101", kCommission.code));
    add(rule("102").until("2027-01-31"));
    const DataPacket p = report(QStringLiteral("2027-01-15"));
    QStringList keys, seen;
    for (size_t r = 0; r < p.rowCount(); ++r) {
        const QString list = p.text(r, C::LISTA);
        // Collecting each list at its first appearance checks that all are present and that they
        // begin in the declared order. A list split in two parts would pass here and fail the
        // comparison of the sorted keys below.
        if (!seen.contains(list))
            seen << list;
        // The key turns the expected order into plain text order. The list becomes its position,
        // and the assignment number is padded to six places so that 9 sorts before 10; an empty
        // number becomes 0.
        keys << QStringLiteral("%1 %2 %3 %4 %5")
                    .arg(C::lists().indexOf(list))
                    .arg(p.text(r, C::CDINSCESTA), p.text(r, C::IDCSOSNINTEREST),
                         p.text(r, C::CDARVPROD))
                    .arg(p.text(r, C::NRINCIDCSOSN).toInt(), 6);
    }
    EXPECT_EQ(seen, C::lists()) << "every list has rows here";
    QStringList sorted = keys;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(keys, sorted);
}

TEST_P(CoverageTest, AFilterThatNamesNothingIsRefusedWithItsReason) {
    if (IsSkipped())
        return;
    struct Case {
        const char* company;
        const char* registration;
        const char* direction;
        const char* operation;
        const char* date;
        const char* message;
    };
    // Each case is wrong in one argument only, so the message shows which check refused it.
    // Operation 01 exists for exit and not for entry, so it is looked up together with the
    // direction. The date must be a real day in ISO form: the display form is refused here.
    const Case cases[] = {
        {"99", "T", "S", "01", "2027-01-15", "Empresa 99 não cadastrada."},
        {"01", "333", "S", "01", "2027-01-15",
         "Inscrição estadual 333 não cadastrada para a empresa 01."},
        {"01", "T", "X", "01", "2027-01-15", "Entrada/saída deve ser E ou S: \"X\"."},
        {"01", "T", "E", "01", "2027-01-15", "Tipo de operação 01 não cadastrado para entrada."},
        {"01", "T", "S", "01", "2027-02-30", "Data inválida: 2027-02-30"},
        {"01", "T", "S", "01", "15/01/2027", "Data inválida: 15/01/2027"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        try {
            CoverageReport(db->store())
                .read(QString::fromLatin1(c.company), QString::fromLatin1(c.registration),
                      QString::fromLatin1(c.direction), QString::fromLatin1(c.operation),
                      QString::fromLatin1(c.date));
            ADD_FAILURE() << "no refusal";
        } catch (const Exception& e) {
            // The whole message is compared, not a part of it, since the programs pass this text
            // on to the user.
            EXPECT_EQ(e.message(), QString::fromUtf8(c.message));
        }
    }
}

CSOSN_ON_EACH_STORE(CoverageTest);

// The demonstration data with a few rules more, so that every list has rows: the report's count
// of each list against a count of the test's own, in plain SQL that asks of each product
// whether any rule reaches it and which one is the most specific.
class CoverageDemoTest : public EachStoreTest {
protected:
    TestStore::Rows storeRows() const override { return TestStore::Rows::Demo; }

    void SetUp() override {
        EachStoreTest::SetUp();
        // A skip in the base SetUp returns only from that function, so it has to be tested again
        // before the store is used.
        if (IsSkipped())
            return;
        // Each text fills the last seven columns of the INSERT below, from the registration to the
        // end date. The quotes are part of the text because it is spliced into the SQL, where NULL
        // must stand without them.
        const char* const rules[] = {
            // A commission item, a product outside the rule's group, a group without products.
            "'110042490114', '0000000038', NULL, 'N', '101', NULL, NULL",
            "'110042490220', '0000000024', '001', 'N', '500', NULL, NULL",
            "'110042490220', NULL, '007', 'S', '400', NULL, NULL",
            // Ending within the month, without classification.
            "'0623079040081', '0000000024', '002', 'N', '500', NULL, '2027-01-20'",
            // Todos of the interstate sales from the day after the report's.
            "'110042490220', NULL, NULL, 'S', '102', '2027-01-16', NULL",
        };
        for (const char* values : rules)
            db->exec(QStringLiteral("INSERT INTO INCIDCSOSN (CDEMPRESA, IDENTSAICSOSN, "
                                    "IDENTRSAIDOP, CDTIPOOPER, CDINSCESTA, CDPRODUTO, CDGRUPOFISC, "
                                    "IDCSOSNINTEREST, CDFISCOPERSN, DTINIVIG, DTFIMVIG) VALUES "
                                    "('01', 'S', 'S', '01', %1)")
                         .arg(QLatin1String(values)));
    }

    long long count(const QString& sql) {
        // The start value of -1 cannot be a count, so a query that returns no row fails the
        // comparison instead of passing for zero.
        long long n = -1;
        db->store().select(sql, {}, [&](const SqlRow& row) { n = row.number(0); });
        return n;
    }
};

TEST_P(CoverageDemoTest, EachListCountsWhatPlainSqlCounts) {
    if (IsSkipped())
        return;
    // One day lies before the classification becomes due and one after it, each for every
    // registration and for a single one.
    for (const char* registration : {"T", "110042490220"})
        for (const char* day : {"2026-12-20", "2027-01-15"}) {
            SCOPED_TRACE(std::string(registration) + " " + day);
            // The fragments below share the aliases R, F and P. The text of reaches ends in an
            // open WHERE so that more conditions can be appended. applyingClass reuses it through
            // mid(9), which drops the nine characters of "SELECT 1 ", and ranks the rules by 2 for
            // a product plus 1 for a group: 3, 2, 1 or 0.
            const QString d = QString::fromLatin1(day), r = QString::fromLatin1(registration);
            // Every registration of the filter, flag and product (no commission item).
            const QString items =
                QStringLiteral(
                    "FROM INSCRESTAD R, (SELECT 'N' AS FLAG UNION ALL SELECT 'S') F, PRODUTO P "
                    "WHERE "
                    "R.CDEMPRESA = '01' AND (R.CDINSCESTA = '%1' OR '%1' = 'T') AND P.IDPRODCOMISS "
                    "IS NULL")
                    .arg(r);
            // A rule of that item whose window holds the day.
            const QString reaches =
                QStringLiteral(
                    "SELECT 1 FROM INCIDCSOSN I WHERE I.CDEMPRESA = '01' AND I.CDINSCESTA = "
                    "R.CDINSCESTA AND I.IDENTSAICSOSN = 'S' AND I.IDENTRSAIDOP = 'S' AND "
                    "I.CDTIPOOPER = '01' AND I.IDCSOSNINTEREST = F.FLAG AND (I.CDPRODUTO IS NULL "
                    "OR "
                    "I.CDPRODUTO = P.CDPRODUTO) AND (I.CDGRUPOFISC IS NULL OR I.CDGRUPOFISC = "
                    "P.CDGRUPOFISC) AND (I.DTINIVIG IS NULL OR I.DTINIVIG <= '%1') AND (I.DTFIMVIG "
                    "IS "
                    "NULL OR I.DTFIMVIG >= '%1')")
                    .arg(d);
            // The classification of the most specific of those rules.
            const QString applyingClass =
                QStringLiteral("SELECT I.CDCLASSTRIB ") + reaches.mid(9) +
                QStringLiteral(
                    " ORDER BY (CASE WHEN I.CDPRODUTO IS NULL THEN 0 ELSE 2 END) + "
                    "(CASE WHEN I.CDGRUPOFISC IS NULL THEN 0 ELSE 1 END) DESC LIMIT 1");
            // The LEFT JOIN keeps rules without a product, whose columns of P are then NULL. No
            // window is applied here because the two lists built on it test the end date
            // themselves, and a rule that has not started yet still counts.
            const QString rules =
                QStringLiteral(
                    "FROM INCIDCSOSN I LEFT JOIN PRODUTO P ON P.CDPRODUTO = I.CDPRODUTO WHERE "
                    "I.CDEMPRESA = '01' AND (I.CDINSCESTA = '%1' OR '%1' = 'T') AND "
                    "I.IDENTSAICSOSN "
                    "= 'S' AND I.CDTIPOOPER = '01'")
                    .arg(r);
            // ISO dates sort as text in the order of the calendar, so comparing strings is enough
            // here and in the SQL above.
            const bool classified = d >= u"2027-01-04";
            const std::map<QString, long long> expected = {
                {C::kUncovered,
                 count(
                     QStringLiteral("SELECT COUNT(*) %1 AND NOT EXISTS (%2)").arg(items, reaches))},
                {C::kOnlyTodos,
                 count(QStringLiteral("SELECT COUNT(*) %1 AND EXISTS (%2) AND NOT EXISTS (%2 AND "
                                      "(I.CDPRODUTO IS NOT NULL OR I.CDGRUPOFISC IS NOT NULL))")
                           .arg(items, reaches))},
                {C::kUnreachable,
                 count(QStringLiteral(
                           "SELECT COUNT(*) %1 AND (I.DTFIMVIG IS NULL OR I.DTFIMVIG >= '%2') AND "
                           "(P.IDPRODCOMISS = 'S' OR (I.CDPRODUTO IS NOT NULL AND I.CDGRUPOFISC "
                           "IS NOT NULL AND (P.CDGRUPOFISC IS NULL OR P.CDGRUPOFISC <> "
                           "I.CDGRUPOFISC)) OR (I.CDPRODUTO IS NULL AND I.CDGRUPOFISC IS NOT NULL "
                           "AND I.CDGRUPOFISC NOT IN (SELECT CDGRUPOFISC FROM PRODUTO WHERE "
                           "CDGRUPOFISC IS NOT NULL AND IDPRODCOMISS IS NULL)))")
                           .arg(rules, d))},
                {C::kEnding,
                 count(QStringLiteral("SELECT COUNT(*) %1 AND I.DTFIMVIG >= '%2' AND I.DTFIMVIG "
                                      "<= '%3'")
                           .arg(rules, d,
                                ValidityDate::toIso(ValidityDate::fromIso(d)->addDays(30))))},
                {C::kUnclassified,
                 classified
                     ? count(QStringLiteral("SELECT COUNT(*) %1 AND EXISTS (%2) AND NOT EXISTS "
                                            "(SELECT 1 FROM CLASSTRIB K WHERE K.CDCLASSTRIB = (%3) "
                                            "AND K.DTINIVIG <= '%4' AND (K.DTFIMVIG IS NULL OR "
                                            "K.DTFIMVIG >= '%4'))")
                                 .arg(items, reaches, applyingClass, d))
                     : 0},
            };
            const DataPacket p =
                CoverageReport(db->store())
                    .read(QStringLiteral("01"), r, QStringLiteral("S"), QStringLiteral("01"), d);
            std::map<QString, long long> counted;
            // Each list starts at zero because the maps are compared whole: a list without rows
            // would otherwise lack its key. A list name the report should not give adds a key and
            // fails too.
            for (const QString& list : C::lists()) counted[list] = 0;
            for (size_t row = 0; row < p.rowCount(); ++row) ++counted[p.text(row, C::LISTA)];
            EXPECT_EQ(counted, expected);
            // Equal counts prove little when both are zero, so the widest case must have rows in
            // every list. The other cases may have empty ones, such as the classification list in
            // 2026.
            if (QLatin1String(day) == QLatin1String("2027-01-15") && r == u"T") {
                for (const QString& list : C::lists())
                    EXPECT_GT(counted[list], 0) << "list " << list.toStdString() << " is empty";
            }
        }
}

CSOSN_ON_EACH_STORE(CoverageDemoTest);

}  // namespace
