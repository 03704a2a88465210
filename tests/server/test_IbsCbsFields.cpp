// The IBS/CBS classification of an assignment through SetCSOSN and GetCSOSN on each store:
// stored with a valid pair, read back with the tables' descriptions and kept in the history;
// refused, with nothing stored, when a code is unknown, newly given while not valid, or of
// another CST (rejection 1024); the tables' foreign keys hold the codes.
#include "AssignmentRow.h"
#include "AuditTrail.h"
#include "CsosnFields.h"
#include "CsosnReader.h"
#include "CsosnWriter.h"
#include "EachStoreTest.h"
#include "MessageOf.h"
#include "TestSeed.h"

#include <gtest/gtest.h>

namespace {

namespace F = CsosnFields;

class IbsCbsTest : public EachStoreTest {
protected:
    QStringList set(const DeltaPacket& delta) {
        const PacketCodec::ServerResult r =
            CsosnWriter(db->store()).apply(delta, {}, {}, QStringLiteral("teste"));
        QStringList codes;
        for (size_t i = 0; r.data && i < r.data->rowCount(); ++i) codes << r.data->text(i, 0);
        return codes;
    }
    DataPacket sales() {
        return CsosnReader(db->store())
            .read(Seed::kCompany, Seed::kRegistration, Seed::kExit, Seed::kOperation);
    }
    // The stored row of the free product (none before a test stores it).
    std::optional<size_t> freeRow(const DataPacket& p) {
        for (size_t r = 0; r < p.rowCount(); ++r)
            if (p.text(r, F::CDPRODUTO) == Seed::kFreeProduct)
                return r;
        return std::nullopt;
    }
    static AssignmentRow newRow(std::optional<QString> cst, std::optional<QString> classification) {
        AssignmentRow a;
        a.product = Seed::kFreeProduct;
        a.cst = std::move(cst);
        a.classification = std::move(classification);
        return a;
    }
};

TEST_P(IbsCbsTest, AValidPairIsStoredReadWithItsDescriptionsAndKeptInTheHistory) {
    EXPECT_TRUE(
        set(AssignmentRow::insert(newRow(Seed::kReducedCst, Seed::kReducedClass))).isEmpty());
    DataPacket p = sales();
    const auto r = freeRow(p);
    ASSERT_TRUE(r);
    EXPECT_EQ(p.text(*r, F::CDCSTIBSCBS), Seed::kReducedCst);
    EXPECT_EQ(p.text(*r, F::DSCSTIBSCBS), QStringLiteral("Alíquota reduzida"));
    EXPECT_EQ(p.text(*r, F::CDCLASSTRIB), Seed::kReducedClass);
    EXPECT_EQ(p.text(*r, F::DSCLASSTRIB), QStringLiteral("Cesta Básica Nacional de Alimentos"));
    // The seed's rows never had codes: they read none, and no description.
    for (size_t other = 0; other < p.rowCount(); ++other) {
        if (other == *r)
            continue;
        for (int f : {F::CDCSTIBSCBS, F::DSCSTIBSCBS, F::CDCLASSTRIB, F::DSCLASSTRIB})
            EXPECT_TRUE(p.isNull(other, f)) << other << ' ' << f;
    }

    // A change of both codes, then their removal (a blank code is no code).
    const AssignmentRow stored = AssignmentRow::fromPacket(p, *r);
    AssignmentRow full = stored;
    full.cst = Seed::kFullCst;
    full.classification = Seed::kFullClass;
    EXPECT_TRUE(set(AssignmentRow::modify(stored, full)).isEmpty());
    AssignmentRow none = full;
    none.cst = QStringLiteral(" ");
    none.classification = std::nullopt;
    EXPECT_TRUE(set(AssignmentRow::modify(full, none)).isEmpty());
    p = sales();
    EXPECT_TRUE(p.isNull(*freeRow(p), F::CDCSTIBSCBS));

    const DataPacket history = AuditTrail::ofAssignment(db->store(), stored.id.toLongLong());
    ASSERT_EQ(history.rowCount(), 3u);
    const int before = history.fieldIndex(QStringLiteral("DSANTIGO"));
    const int after = history.fieldIndex(QStringLiteral("DSNOVO"));
    EXPECT_TRUE(history.text(0, after).contains(u"CDCSTIBSCBS=200; CDCLASSTRIB=200003"))
        << history.text(0, after).toStdString();
    EXPECT_TRUE(history.text(1, before).contains(u"CDCSTIBSCBS=200; CDCLASSTRIB=200003"));
    EXPECT_TRUE(history.text(1, after).contains(u"CDCSTIBSCBS=000; CDCLASSTRIB=000001"));
    EXPECT_TRUE(history.text(2, after).contains(u"CDCSTIBSCBS=; CDCLASSTRIB="));
}

TEST_P(IbsCbsTest, ACodeUnknownNotValidOrOfAnotherCstIsRefusedAndNothingStored) {
    const struct {
        std::optional<QString> cst, classification;
        const char* message;
    } cases[] = {
        {Seed::kReducedCst, Seed::kFullClass,
         "A classificação tributária 000001 não é do CST IBS/CBS 200: os três primeiros dígitos "
         "da classificação devem ser o CST (a NF-e seria rejeitada: rejeição 1024)."},
        {std::nullopt, Seed::kFullClass,
         "A classificação tributária 000001 foi informada sem CST IBS/CBS: informe o CST 000"},
        {Seed::kUnknownCst, std::nullopt, "CST IBS/CBS 999 não cadastrado."},
        {Seed::kFullCst, Seed::kUnknownClass, "Classificação tributária 000999 não cadastrada."},
        {Seed::kEndedCst, std::nullopt,
         "CST IBS/CBS 410 não está em vigência em %1 (vigência de 01/01/2026 a 30/06/2026)."},
        {Seed::kReducedCst, Seed::kEndedClass,
         "Classificação tributária 200099 não está em vigência em %1"},
    };
    const QString today = QDate::currentDate().toString(QStringLiteral("dd/MM/yyyy"));
    const QStringList before = db->snapshot();
    const AssignmentRow seeded = AssignmentRow::fromPacket(sales(), 0);
    for (const auto& c : cases) {
        QString expected = QString::fromUtf8(c.message);
        if (expected.contains(u"%1"))
            expected = expected.arg(today);
        SCOPED_TRACE(expected.toStdString());
        const QString inserting =
            messageOf([&] { set(AssignmentRow::insert(newRow(c.cst, c.classification))); });
        EXPECT_TRUE(inserting.startsWith(expected)) << inserting.toStdString();
        AssignmentRow changed = seeded;
        changed.cst = c.cst;
        changed.classification = c.classification;
        EXPECT_TRUE(
            messageOf([&] { set(AssignmentRow::modify(seeded, changed)); }).startsWith(expected));
    }
    EXPECT_EQ(db->snapshot(), before);
}

// A revision of the tables ended a code that an assignment holds: the row still reads it with
// its description and may be changed otherwise, but no row takes the ended code anew.
TEST_P(IbsCbsTest, ARowKeepsACodeThatWasEndedAfterItWasChosen) {
    const AssignmentRow seeded = AssignmentRow::fromPacket(sales(), 0);
    db->exec(QStringLiteral("UPDATE INCIDCSOSN SET CDCSTIBSCBS = '410' WHERE NRINCIDCSOSN = %1")
                 .arg(seeded.id));
    DataPacket p = sales();
    ASSERT_EQ(p.text(0, F::CDCSTIBSCBS), Seed::kEndedCst);
    EXPECT_EQ(p.text(0, F::DSCSTIBSCBS), QStringLiteral("Imunidade e não incidência"));
    const AssignmentRow holding = AssignmentRow::fromPacket(p, 0);
    AssignmentRow recoded = holding;
    recoded.code = QStringLiteral("900");
    EXPECT_TRUE(set(AssignmentRow::modify(holding, recoded)).isEmpty());
    EXPECT_EQ(AssignmentRow::fromPacket(sales(), 0).code, QStringLiteral("900"));
    EXPECT_TRUE(messageOf([&] {
                    set(AssignmentRow::insert(newRow(Seed::kEndedCst, {})));
                }).contains(QStringLiteral("não está em vigência")));
}

// A code must hold on the first day the row will use it: the row's start when that is ahead,
// else the day of the change (a rule that began long ago takes today's tables).
TEST_P(IbsCbsTest, ACodeMustHoldOnTheFirstDayTheRowUsesIt) {
    const QDate today = QDate::currentDate();
    const QString ahead = today.addDays(40).toString(Qt::ISODate);
    // A CST of a revision that starts in 30 days.
    db->exec(QStringLiteral("INSERT INTO CSTIBSCBS (CDCSTIBSCBS, DSCSTIBSCBS, IDGIBSCBS, "
                            "IDGIBSCBSMONO, IDGRED, IDGDIF, IDGTRANSFCRED, DTINIVIG) VALUES "
                            "('555', 'Futuro', 'S', 'N', 'N', 'N', 'N', '%1')")
                 .arg(today.addDays(30).toString(Qt::ISODate)));
    const struct {
        const char* name;
        QString cst;
        std::optional<QString> start;
        bool stored;
    } cases[] = {
        {"a code of a coming revision, on a row without dates", QStringLiteral("555"), std::nullopt,
         false},
        {"the same code on a row that starts after it", QStringLiteral("555"), ahead, true},
        {"a code valid today on a row that began before the tables", Seed::kReducedCst,
         QStringLiteral("2020-01-01"), true},
        {"an ended code on a row that starts ahead", Seed::kEndedCst, ahead, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AssignmentRow row = newRow(c.cst, std::nullopt);
        row.start = c.start;
        const QStringList before = db->snapshot();
        const QString message = messageOf([&] { set(AssignmentRow::insert(row)); });
        if (c.stored) {
            EXPECT_TRUE(message.isEmpty()) << message.toStdString();
            const DataPacket p = sales();
            const auto stored = freeRow(p);
            ASSERT_TRUE(stored);
            EXPECT_EQ(p.text(*stored, F::CDCSTIBSCBS), c.cst);
            db->exec(QStringLiteral("DELETE FROM INCIDCSOSN WHERE NRINCIDCSOSN = %1")
                         .arg(p.text(*stored, F::NRINCIDCSOSN)));
        } else {
            EXPECT_TRUE(message.contains(QStringLiteral("não está em vigência")))
                << message.toStdString();
            EXPECT_EQ(db->snapshot(), before);
        }
    }
}

// Whatever writes the table, the database itself holds the codes to the official tables and a
// classification to its CST.
TEST_P(IbsCbsTest, TheDatabaseHoldsTheCodesToTheTables) {
    const QString number = AssignmentRow::fromPacket(sales(), 0).id;
    for (const char* set : {"CDCSTIBSCBS = '999'", "CDCSTIBSCBS = '000', CDCLASSTRIB = '000999'",
                            "CDCSTIBSCBS = '200', CDCLASSTRIB = '000001'",
                            "CDCSTIBSCBS = NULL, CDCLASSTRIB = '000001'"}) {
        SCOPED_TRACE(set);
        EXPECT_FALSE(messageOf([&] {
                         db->store().write([&] {
                             db->store().execDirect(
                                 QStringLiteral("UPDATE INCIDCSOSN SET %1 WHERE NRINCIDCSOSN = %2")
                                     .arg(QString::fromLatin1(set), number));
                             return true;
                         });
                     }).isEmpty());
    }
    EXPECT_TRUE(AssignmentRow::fromPacket(sales(), 0).cst == std::nullopt);
}

CSOSN_ON_EACH_STORE(IbsCbsTest);

}  // namespace
