// The shipped demonstration data, which a clerk sees through scripts/demo: it loads once into an
// empty store, and its rows hold together by the rules that the server and the screen apply.
// The other tests run on their own seed (tests/support/TestSeed.h), not on these rows.
#include "AssignmentRow.h"
#include "CsosnDefinition.h"
#include "CsosnReader.h"
#include "CsosnWriter.h"
#include "DemoData.h"
#include "EachStoreTest.h"
#include "Exception.h"
#include "TSqlQuery.h"
#include "TestStore.h"

#include <gtest/gtest.h>

#include <QSet>
#include <QStringList>
#include <optional>
#include <vector>

namespace {

using Kind = TestStore::Kind;

// Whether the last two digits of a CPF (11 digits) or CNPJ (14 digits) number are its check
// digits: each is 11 minus the weighted sum of the digits before it modulo 11 (0 when that is 10
// or more), the weights rising from 2 at the right, up to 9 for a CNPJ and without limit for a
// CPF.
bool hasCheckDigits(const QString& number, int maxWeight) {
    for (qsizetype length = number.size() - 2; length < number.size(); ++length) {
        int sum = 0;
        for (qsizetype i = 0; i < length; ++i) {
            const int weight = 2 + int((length - 1 - i) % (maxWeight - 1));
            sum += number[i].digitValue() * weight;
        }
        const int digit = 11 - sum % 11;
        if (number[length].digitValue() != (digit >= 10 ? 0 : digit))
            return false;
    }
    return true;
}

class DemoDataTest : public EachStoreTest {
protected:
    TestStore::Rows storeRows() const override { return TestStore::Rows::Demo; }

    // Every row of a query, each as the texts of its first columns ("" for null).
    std::vector<QStringList> rows(const QString& sql, int columns) {
        std::vector<QStringList> result;
        db->store().select(sql, {}, [&](const SqlRow& row) {
            QStringList values;
            for (int i = 0; i < columns; ++i) {
                const auto v = row.value(i);
                values << (v ? QString::fromUtf8(v->data(), qsizetype(v->size())) : QString());
            }
            result.push_back(values);
        });
        return result;
    }
};

TEST_P(DemoDataTest, LoadsOnlyIntoAnEmptyStore) {
    const QString counts = QStringLiteral(
        "SELECT (SELECT COUNT(*) FROM EMPRESA), (SELECT COUNT(*) FROM INSCRESTAD), "
        "(SELECT COUNT(*) FROM TIPOOPERAC), (SELECT COUNT(*) FROM GRUPOFISCAL), "
        "(SELECT COUNT(*) FROM PRODUTO), (SELECT COUNT(*) FROM ITEMNOTAFISC)");
    const QStringList loaded = db->snapshot();
    EXPECT_GT(loaded.size(), 0);
    const auto references = rows(counts, 6);
    for (const QString& count : references.at(0)) EXPECT_GT(count.toInt(), 0);
    EXPECT_FALSE(DemoData::fill(db->store()));
    EXPECT_EQ(db->snapshot(), loaded);
    EXPECT_EQ(rows(counts, 6), references);
}

// Each assignment shows under the header of its company, registration, direction and operation
// type, names no commission item (the screen never offers those), and is taken back unchanged by
// the server, which checks every reference and the code.
TEST_P(DemoDataTest, EveryAssignmentShowsOnTheScreenAndPassesTheServersChecks) {
    const auto headers =
        rows(QStringLiteral("SELECT R.CDEMPRESA, R.CDINSCESTA, T.IDENTRSAIDOP, T.CDTIPOOPER "
                            "FROM INSCRESTAD R CROSS JOIN TIPOOPERAC T ORDER BY 1, 2, 3, 4"),
             4);
    TSqlQuery offered(CsosnDefinition::qryValidProduto().name);
    offered.SetConnectionName(db->store().database().connectionName());
    offered.SetSQL(CsosnDefinition::qryValidProduto().sql);
    int shown = 0;
    QSet<QString> companies;
    for (const QStringList& h : headers) {
        const DataPacket p = CsosnReader(db->store()).read(h[0], h[1], h[2], h[3]);
        shown += int(p.rowCount());
        if (p.rowCount() > 0)
            companies << h[0];
        for (size_t r = 0; r < p.rowCount(); ++r) {
            const AssignmentRow a = AssignmentRow::fromPacket(p, r);
            SCOPED_TRACE((h.join(u'/') + u' ' + a.id).toStdString());
            if (a.product) {
                offered.Close();
                offered.ParamByName(QStringLiteral("P_CDARVPROD"))
                    .SetAsString(p.text(r, p.fieldIndex(QStringLiteral("CDARVPROD"))));
                offered.Open();
                EXPECT_EQ(offered.RecordCount(), 1) << "a commission item or no product";
            }
            const auto same = CsosnWriter(db->store())
                                  .apply(AssignmentRow::modify(a, a), QString(), QString(),
                                         QStringLiteral("teste"));
            EXPECT_TRUE(same.ok) << same.message.toStdString();
            ASSERT_TRUE(same.data);
            EXPECT_EQ(same.data->rowCount(), 0u);
        }
    }
    EXPECT_EQ(shown, db->count()) << "assignments that no header of the screen shows";
    EXPECT_EQ(companies.size(),
              qsizetype(rows(QStringLiteral("SELECT CDEMPRESA FROM EMPRESA"), 1).size()))
        << "a company without assignments";
}

TEST_P(DemoDataTest, RegistrationsProductsAndInvoiceItemsHoldTogether) {
    // The registration's number fits the person type that chooses its display format.
    for (const QStringList& r :
         rows(QStringLiteral("SELECT CDINSCESTA, NRINSJURIEST, IDTPIJURIEST FROM INSCRESTAD"), 3)) {
        SCOPED_TRACE(r.join(u' ').toStdString());
        const bool company = r[2] == u"J";
        ASSERT_TRUE(company || r[2] == u"F");
        EXPECT_EQ(r[1].size(), company ? 14 : 11);
        EXPECT_TRUE(hasCheckDigits(r[1], company ? 9 : 11));
    }

    // A three-level tree: the level follows the length of the tree code, and every code below
    // the top has its parent.
    QSet<QString> trees;
    const auto products = rows(QStringLiteral("SELECT CDARVPROD, CDNVPRODUTO FROM PRODUTO"), 2);
    for (const QStringList& p : products) trees << p[0];
    for (const QStringList& p : products) {
        SCOPED_TRACE(p[0].toStdString());
        const qsizetype length = p[0].size();
        ASSERT_TRUE(length == 1 || length == 3 || length == 6);
        EXPECT_EQ(p[1], QString::number(length == 1 ? 1 : length == 3 ? 2 : 3));
        if (length > 1) {
            EXPECT_TRUE(trees.contains(p[0].left(length == 3 ? 1 : 3)));
        }
    }

    // Products carry fiscal groups (commission items none), and every assignment that names a
    // product and a group names that product's own group, so that each one can apply.
    const auto ungrouped =
        rows(QStringLiteral("SELECT CDARVPROD, CDGRUPOFISC, IDPRODCOMISS FROM PRODUTO WHERE "
                            "(CDGRUPOFISC IS NULL) <> (IDPRODCOMISS IS NOT NULL)"),
             3);
    for (const QStringList& p : ungrouped) ADD_FAILURE() << p.join(u' ').toStdString();
    const auto outOfGroup =
        rows(QStringLiteral("SELECT A.NRINCIDCSOSN, A.CDGRUPOFISC, P.CDGRUPOFISC FROM INCIDCSOSN A "
                            "JOIN PRODUTO P ON P.CDPRODUTO = A.CDPRODUTO "
                            "WHERE A.CDGRUPOFISC IS NOT NULL AND COALESCE(P.CDGRUPOFISC, '') <> "
                            "A.CDGRUPOFISC"),
             3);
    for (const QStringList& a : outOfGroup) ADD_FAILURE() << a.join(u' ').toStdString();

    // Each invoice item names an assignment of its company with the item's CSOSN and, when the
    // assignment names a product, the item's product; that assignment can no longer be deleted.
    const auto items =
        rows(QStringLiteral("SELECT I.CDEMPRESA, A.CDEMPRESA, I.CDFISCOPERSN, A.CDFISCOPERSN, "
                            "I.CDPRODUTO, COALESCE(A.CDPRODUTO, I.CDPRODUTO), I.NRINCIDCSOSN, "
                            "A.CDINSCESTA, A.IDENTSAICSOSN, A.CDTIPOOPER "
                            "FROM ITEMNOTAFISC I LEFT JOIN INCIDCSOSN A "
                            "ON A.NRINCIDCSOSN = I.NRINCIDCSOSN"),
             10);
    ASSERT_FALSE(items.empty());
    const QStringList before = db->snapshot();
    for (const QStringList& i : items) {
        SCOPED_TRACE(i.join(u' ').toStdString());
        EXPECT_EQ(i[0], i[1]);
        EXPECT_EQ(i[2], i[3]);
        EXPECT_EQ(i[4], i[5]);
        const DataPacket header = CsosnReader(db->store()).read(i[1], i[7], i[8], i[9]);
        std::optional<AssignmentRow> used;
        for (size_t r = 0; r < header.rowCount(); ++r)
            if (AssignmentRow a = AssignmentRow::fromPacket(header, r); a.id == i[6])
                used = a;
        ASSERT_TRUE(used);
        try {
            CsosnWriter(db->store())
                .apply(AssignmentRow::remove(*used), {}, {}, QStringLiteral("teste"));
            ADD_FAILURE() << "the deletion was accepted";
        } catch (const Exception& e) {
            EXPECT_TRUE(e.message().contains(u"utilizada em documentos fiscais"))
                << e.message().toStdString();
        }
    }
    EXPECT_EQ(db->snapshot(), before);
}

CSOSN_ON_EACH_STORE(DemoDataTest);

}  // namespace
