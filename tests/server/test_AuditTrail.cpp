// The history of the assignments: a row per accepted change, in the change's transaction, that
// nobody can change; read back by assignment and by header filter.
#include "AssignmentRow.h"
#include "AuditTrail.h"
#include "CsosnFields.h"
#include "CsosnReader.h"
#include "CsosnWriter.h"
#include "CsvReading.h"
#include "EachStoreTest.h"
#include "Exception.h"
#include "StoreError.h"
#include "TestSeed.h"
#include "TestStore.h"

#include <gtest/gtest.h>

#include <QSet>
#include <cstdio>
#include <cstdlib>
#include <latch>
#include <thread>

namespace {

using Kind = TestStore::Kind;

// Fixture for the history tests: changes go in through CsosnWriter as a named user, and the
// history comes back through AuditTrail or plain SQL on the same store. GetParam() tells which
// kind of store the test runs on, for the steps where SQLite and PostgreSQL differ.
class AuditTest : public EachStoreTest {
protected:
    // Returns the writer's result unchecked, so each caller decides whether it expects ok, a
    // returned row or an exception. The name in who is what the tests later look for in NMUSUARIO.
    PacketCodec::ServerResult set(const DeltaPacket& delta, const QString& who,
                                  const QString& product = {}) {
        return CsosnWriter(db->store()).apply(delta, {}, product, who);
    }

    // The stored assignment of the default key with this product.
    AssignmentRow stored(const QString& product) {
        // A default-constructed row supplies the key, the same one the tests' inserts carry, since
        // they set little more than the product. The read is by that key alone, so the product is
        // matched in the loop.
        const AssignmentRow key;
        const DataPacket rows =
            CsosnReader(db->store())
                .read(key.company, key.registration, key.direction, key.operationType);
        for (size_t r = 0; r < rows.rowCount(); ++r) {
            AssignmentRow a = AssignmentRow::fromPacket(rows, r);
            if (a.product == product)
                return a;
        }
        // ADD_FAILURE marks the test failed but lets it run on, so the caller then works with a
        // default row.
        ADD_FAILURE() << "no assignment with product " << product.toStdString();
        return {};
    }

    int historyCount() {
        // Stays -1 if the query hands over no row, which keeps that case apart from a real count
        // of 0.
        long long n = -1;
        db->store().select(QStringLiteral("SELECT COUNT(*) FROM HISTCSOSN"), {},
                           [&](const SqlRow& row) { n = row.number(0); });
        return int(n);
    }

    static QString at(const DataPacket& p, size_t row, const char* field) {
        return p.text(row, p.fieldIndex(QString::fromLatin1(field)));
    }
};

const QString kProduct = Seed::kFreeProducts[0];
const QString kOtherProduct = Seed::kFreeProducts[1];

TEST_P(AuditTest, EachKindOfChangeLeavesItsRow) {
    AssignmentRow a;
    a.product = kProduct;
    a.code = QStringLiteral("102");
    ASSERT_TRUE(set(AssignmentRow::insert(a), QStringLiteral("ana")).ok);
    // Read back because the store assigns the id, which the later modify, remove and ofAssignment
    // need.
    const AssignmentRow inserted = stored(kProduct);
    AssignmentRow changed = inserted;
    changed.code = QStringLiteral("500");
    ASSERT_TRUE(set(AssignmentRow::modify(inserted, changed), QStringLiteral("bruno")).ok);
    // Removes changed, not inserted: after the modify the stored record holds code 500. The
    // accented name also checks that non-ASCII text survives the round trip.
    ASSERT_TRUE(set(AssignmentRow::remove(changed), QStringLiteral("(token de serviço)")).ok);

    // The assignment is deleted by now, yet its history must still be found by its number.
    const DataPacket h = AuditTrail::ofAssignment(db->store(), inserted.id.toLongLong());
    ASSERT_EQ(h.rowCount(), 3u);
    struct Row {
        const char* operation;
        const char* who;
        const char* oldCode;  // nullptr: no old values
        const char* newCode;
    };
    // In the order the changes were made. An insert has only new values, a deletion only old ones,
    // and a modification both: 102 before, 500 after.
    const Row expected[] = {{"I", "ana", nullptr, "102"},
                            {"A", "bruno", "102", "500"},
                            {"E", "(token de serviço)", "500", nullptr}};
    for (size_t r = 0; r < 3; ++r) {
        SCOPED_TRACE(r);
        const Row& e = expected[r];
        EXPECT_EQ(at(h, r, "IDOPERACAO"), QString::fromLatin1(e.operation));
        EXPECT_EQ(at(h, r, "NMUSUARIO"), QString::fromUtf8(e.who));
        EXPECT_EQ(at(h, r, "NRINCIDCSOSN"), inserted.id);
        EXPECT_EQ(at(h, r, "CDPRODUTO"), kProduct);
        EXPECT_EQ(at(h, r, "CDEMPRESA"), Seed::kCompany);
        const QString oldValues = at(h, r, "DSANTIGO");
        const QString newValues = at(h, r, "DSNOVO");
        EXPECT_EQ(oldValues.isEmpty(), e.oldCode == nullptr) << oldValues.toStdString();
        EXPECT_EQ(newValues.isEmpty(), e.newCode == nullptr) << newValues.toStdString();
        if (e.oldCode) {
            EXPECT_TRUE(oldValues.contains(QStringLiteral("CDFISCOPERSN=") + e.oldCode))
                << oldValues.toStdString();
        }
        if (e.newCode) {
            EXPECT_TRUE(newValues.contains(QStringLiteral("CDFISCOPERSN=") + e.newCode))
                << newValues.toStdString();
        }
        // A text without an offset would parse as local time, so the UTC check demands that the
        // stored time carries its zone, such as a final Z.
        const QDateTime when = QDateTime::fromString(at(h, r, "DTALTERACAO"), Qt::ISODateWithMs);
        EXPECT_TRUE(when.isValid() && when.timeSpec() == Qt::UTC)
            << at(h, r, "DTALTERACAO").toStdString();
    }

    // The header filter finds the same rows; another filter none of them.
    const Seed::Filter& f = Seed::kSales;
    EXPECT_EQ(AuditTrail::ofFilter(db->store(), f.company, f.registration, f.direction, f.operation)
                  .rowCount(),
              3u);
    // Naming Seed::kRegistration instead of the filter's own registration must still find the
    // three rows; below, a different direction finds none.
    EXPECT_EQ(
        AuditTrail::ofFilter(db->store(), f.company, Seed::kRegistration, f.direction, f.operation)
            .rowCount(),
        3u);
    EXPECT_EQ(
        AuditTrail::ofFilter(db->store(), f.company, f.registration, Seed::kEntry, f.operation)
            .rowCount(),
        0u);

    // Refused changes leave no row: a duplicate, a deletion of a record already gone.
    AssignmentRow twice;
    twice.product = kOtherProduct;
    ASSERT_TRUE(set(AssignmentRow::insert(twice), QStringLiteral("ana")).ok);
    // Taken after the accepted insert, whose own row therefore counts: three for the first product
    // plus this one.
    const int before = historyCount();
    // A duplicate is not an error here: the result is ok and carries one row in data, so ok alone
    // would not show that nothing was stored. Removing a record that is gone throws instead.
    const auto duplicate = set(AssignmentRow::insert(twice), QStringLiteral("ana"));
    ASSERT_TRUE(duplicate.ok && duplicate.data->rowCount() == 1);
    EXPECT_THROW(set(AssignmentRow::remove(changed), QStringLiteral("ana")), Exception);
    EXPECT_EQ(historyCount(), before);
}

// The export read by a spreadsheet with ";": a name that is a formula and a registration with a
// quote and a ";" stay text, each in its own column.
TEST_P(AuditTest, CsvOfHostileTextsShowsNoFormulaAndNoShiftedField) {
    AssignmentRow a;
    a.product = kProduct;
    ASSERT_TRUE(set(AssignmentRow::insert(a), QStringLiteral("=cmd|'/Ccal'!A1")).ok);
    AuditTrail::Change hostile;
    hostile.operation = u'E';
    hostile.number = 999999;
    // The key is positional: one entry is pushed per key field, in the order of keyFields(), and a
    // field without a case goes in as nullopt so that the later ones keep their places.
    for (const CsosnFields::StoredField& f : CsosnFields::keyFields()) {
        std::optional<QString> value;
        switch (f.field) {
            case CsosnFields::CDEMPRESA:
                value = Seed::kCompany;
                break;
            case CsosnFields::CDINSCESTA:
                value = QStringLiteral("12\"3;4");
                break;
            case CsosnFields::IDENTSAICSOSN:
            case CsosnFields::IDENTRSAIDOP:
                value = QStringLiteral("S");
                break;
            case CsosnFields::CDTIPOOPER:
                value = QStringLiteral("01");
                break;
            case CsosnFields::IDCSOSNINTEREST:
                value = QStringLiteral("N");
                break;
            default:
                break;
        }
        hostile.key.push_back(value);
    }
    hostile.oldValues = QStringLiteral("@SOMA(1)");
    // Recorded directly, without CsosnWriter, so that the key and the old values can hold texts of
    // the test's choosing.
    db->store().write([&] {
        AuditTrail::record(db->store(), QStringLiteral("+1-1"), hostile);
        return true;
    });

    char* text = nullptr;
    size_t size = 0;
    FILE* out = open_memstream(&text, &size);
    ASSERT_EQ(AuditTrail::writeCsv(db->store(), std::nullopt, out), 2);
    // The stream's buffer and size are only settled once it is flushed or closed, so this comes
    // before text is read. The buffer then belongs to the caller, hence the free below.
    std::fclose(out);
    const QList<QStringList> records = readCsv(QString::fromUtf8(text, qsizetype(size)));
    std::free(text);
    // The header plus the two rows that writeCsv counted. The fatal checks here and on the record
    // size guard the fixed indexes further down.
    ASSERT_EQ(records.size(), 3);
    for (const QStringList& record : records) {
        SCOPED_TRACE(record.join(u'|').toStdString());
        ASSERT_EQ(record.size(), 6);
        for (const QString& cell : record)
            EXPECT_FALSE(!cell.isEmpty() && QStringLiteral("=+-@\t\r").contains(cell.front()));
    }
    EXPECT_EQ(records[0].join(u','), u"quando,quem,operacao,chave,antigo,novo");
    // A cell that would start a formula gets a leading apostrophe, which makes it plain text.
    EXPECT_EQ(records[1][1], u"'=cmd|'/Ccal'!A1");
    EXPECT_EQ(records[2][1], u"'+1-1");
    EXPECT_TRUE(records[2][3].contains(u"CDINSCESTA=12\"3;4;")) << records[2][3].toStdString();
    EXPECT_EQ(records[2][4], u"'@SOMA(1)");
}

TEST_P(AuditTest, AFailedHistoryWriteLeavesTheChangeUnstored) {
    // Stored before the trigger exists, because afterwards no history row can be written; the
    // modify and the remove below need a record to work on.
    AssignmentRow a;
    a.product = kProduct;
    ASSERT_TRUE(set(AssignmentRow::insert(a), QStringLiteral("ana")).ok);
    const AssignmentRow existing = stored(kProduct);
    if (GetParam() == Kind::Sqlite)
        db->exec(
            QStringLiteral("CREATE TRIGGER TR_TESTE_FALHA BEFORE INSERT ON HISTCSOSN BEGIN "
                           "SELECT RAISE(ABORT, 'falha de teste'); END"));
    else {
        // PostgreSQL triggers call a function, so it has to exist first; SQLite takes the body
        // inline.
        db->exec(
            QStringLiteral("CREATE FUNCTION TESTE_FALHA() RETURNS trigger LANGUAGE plpgsql "
                           "AS $$ BEGIN RAISE EXCEPTION 'falha de teste'; END $$"));
        db->exec(
            QStringLiteral("CREATE TRIGGER TR_TESTE_FALHA BEFORE INSERT ON HISTCSOSN FOR "
                           "EACH ROW EXECUTE FUNCTION TESTE_FALHA()"));
    }
    const QStringList before = db->snapshot();
    AssignmentRow b;
    b.product = kOtherProduct;
    EXPECT_THROW(set(AssignmentRow::insert(b), QStringLiteral("ana")), StoreError);
    AssignmentRow changed = existing;
    changed.code = QStringLiteral("900");
    EXPECT_THROW(set(AssignmentRow::modify(existing, changed), QStringLiteral("ana")), StoreError);
    EXPECT_THROW(set(AssignmentRow::remove(existing), QStringLiteral("ana")), StoreError);
    // One comparison covers all three attempts: had any of them kept its change without its
    // history row, the snapshot would differ.
    EXPECT_EQ(db->snapshot(), before);
}

TEST_P(AuditTest, HistoryRowsCannotBeChangedOrDeleted) {
    AssignmentRow a;
    a.product = kProduct;
    ASSERT_TRUE(set(AssignmentRow::insert(a), QStringLiteral("ana")).ok);
    // Run as raw SQL, so the refusal has to come from the database itself. The insert above
    // matters: on an empty table these statements would touch no row.
    for (const char* sql : {"UPDATE HISTCSOSN SET NMUSUARIO = 'outro'", "DELETE FROM HISTCSOSN"}) {
        SCOPED_TRACE(sql);
        EXPECT_THROW(db->exec(QString::fromLatin1(sql)), StoreError);
    }
    // SQLite has no TRUNCATE, and in PostgreSQL it does not fire row-level delete triggers, so it
    // needs its own check.
    if (GetParam() == Kind::Postgres) {
        EXPECT_THROW(db->exec(QStringLiteral("TRUNCATE HISTCSOSN")), StoreError);
    }
    EXPECT_EQ(historyCount(), 1);
    EXPECT_EQ(
        at(AuditTrail::ofAssignment(db->store(), stored(kProduct).id.toLongLong()), 0, "NMUSUARIO"),
        u"ana");
}

TEST_P(AuditTest, ConcurrentWritersEachGetTheirOwnRow) {
    const QStringList& products = Seed::kFreeProducts;
    constexpr int kWriters = 8;
    ASSERT_LE(kWriters, products.size());
    // Holds the threads until all eight have arrived, so that their writes overlap. Its count must
    // equal the number of threads, or they would wait forever.
    std::latch start(kWriters);
    std::vector<std::thread> threads;
    std::atomic<int> accepted{0};
    for (int i = 0; i < kWriters; ++i)
        threads.emplace_back([&, i] {
            AssignmentRow a;
            a.product = products[i];
            CsosnWriter writer(db->store());
            start.arrive_and_wait();
            // Writer i uses product i and signs as "w" plus i, a pairing that the checks below
            // rely on.
            if (writer.apply(AssignmentRow::insert(a), {}, {}, QStringLiteral("w%1").arg(i)).ok)
                ++accepted;
            // Closes this thread's own connection to the shared store before the thread ends.
            db->store().closeThreadConnection();
        });
    for (auto& t : threads) t.join();
    ASSERT_EQ(accepted.load(), kWriters);

    const Seed::Filter& f = Seed::kSales;
    const DataPacket h =
        AuditTrail::ofFilter(db->store(), f.company, f.registration, f.direction, f.operation);
    ASSERT_EQ(h.rowCount(), size_t(kWriters));
    QSet<QString> writers, numbers;
    for (size_t r = 0; r < h.rowCount(); ++r) {
        writers << at(h, r, "NMUSUARIO");
        numbers << at(h, r, "NRINCIDCSOSN");
        // Each row names the assignment its writer stored.
        const QString who = at(h, r, "NMUSUARIO");
        // Undoes the pairing: "w3" gives 3, so the row must name products[3]. A row mixed up
        // between two writers would fail here or on the id below.
        EXPECT_EQ(at(h, r, "CDPRODUTO"), products[who.mid(1).toInt()]);
        EXPECT_EQ(stored(at(h, r, "CDPRODUTO")).id, at(h, r, "NRINCIDCSOSN"));
    }
    // The sets drop repeats, so eight entries from eight rows mean that no writer and no
    // assignment number occurs twice.
    EXPECT_EQ(writers.size(), kWriters);
    EXPECT_EQ(numbers.size(), kWriters);
}

CSOSN_ON_EACH_STORE(AuditTest);

}  // namespace
