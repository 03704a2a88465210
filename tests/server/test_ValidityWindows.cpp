// Assignments with validity windows against the store itself, once per store of the test run:
// two rows of one key coexist only when their windows do not overlap, rows without dates keep
// the duplicate answer they always had, and a database made before the dates gains them.
#include "AssignmentRow.h"
#include "AuditTrail.h"
#include "CsosnFields.h"
#include "CsosnReader.h"
#include "CsosnWriter.h"
#include "EachStoreTest.h"
#include "Exception.h"
#include "PacketCodec.h"
#include "RdmCSOSN.h"
#include "Schema.h"
#include "ServerProcess.h"
#include "TestSeed.h"
#include "TestStore.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <QStringList>
#include <atomic>
#include <cstdio>
#include <latch>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace {

namespace F = CsosnFields;
using Window = std::pair<std::optional<QString>, std::optional<QString>>;

// An empty bound, read by its place in a window: as the first of the pair it means held since
// always, as the second it means no end. {kOpen, kOpen} is therefore a row without dates.
const std::optional<QString> kOpen;

// A key that the seed does not hold, with the given window.
AssignmentRow fresh(const Window& window, const QString& code = QStringLiteral("102")) {
    // Only the fields set here differ from the struct's defaults, so each row made this way is for
    // exit, not interstate and without product or group. Two such rows share one key whatever
    // their code, and a test that needs a second key changes interstate to "S".
    AssignmentRow a;
    a.registration = Seed::kBranch;
    a.operationType = Seed::kSecondExitOperation;
    a.code = code;
    a.start = window.first;
    a.end = window.second;
    return a;
}

// The helpers reach the store through the fixture's db at each call, so a test that puts another
// store in db has them work on the new one.
class ValidityTest : public EachStoreTest {
protected:
    // "ok", the CDERRO code of a duplicate, or the refusal's message.
    QString outcome(const DeltaPacket& delta) {
        // An answer can come three ways: a thrown Exception, a result that is not ok, or an ok
        // result whose packet holds a row. The "falha: " prefix keeps the second from matching a
        // test that compares the whole text or its start.
        try {
            const auto result = CsosnWriter(db->store())
                                    .apply(delta, QString(), QString(), QStringLiteral("teste"));
            if (!result.ok)
                return QStringLiteral("falha: ") + result.message;
            // An empty packet means the delta was stored; a row in it carries the duplicate code
            // in its first field.
            return result.data->rowCount() ? result.data->text(0, 0) : QStringLiteral("ok");
        } catch (const Exception& e) {
            return e.message();
        }
    }

    // The assignments of the fresh key, ordered by number.
    std::vector<AssignmentRow> stored() {
        // The filter does not include interstate, so rows of both "N" and "S" come back. Tests
        // with two keys rely on this when they take the last row or count them.
        const DataPacket p =
            CsosnReader(db->store())
                .read(Seed::kCompany, Seed::kBranch, Seed::kExit, Seed::kSecondExitOperation);
        std::vector<AssignmentRow> rows;
        for (size_t r = 0; r < p.rowCount(); ++r) rows.push_back(AssignmentRow::fromPacket(p, r));
        // Numbers are compared as integers, since as text "10" would come before "9". The tests
        // take back() as the row stored last, which needs numbers that grow with each insertion.
        std::sort(rows.begin(), rows.end(), [](const AssignmentRow& a, const AssignmentRow& b) {
            return a.id.toLongLong() < b.id.toLongLong();
        });
        return rows;
    }

    // Stores a row of the fresh key and returns it as stored.
    AssignmentRow store(const Window& window) {
        // EXPECT rather than ASSERT, because the ASSERT macros return without a value and cannot
        // stand in a function that returns one.
        EXPECT_EQ(outcome(AssignmentRow::insert(fresh(window))), u"ok");
        return stored().back();
    }
};

// Both bounds belong to the window. A row until 31/12/2026 and one from 01/01/2027 share no day
// and coexist, while a start on 31/12/2026 shares that single day and is refused. A missing bound
// reaches without limit on its side, so a row without dates meets every other window of its key.
TEST_P(ValidityTest, WindowsOfOneKeyMayNotOverlap) {
    const std::optional<QString> d20261231 = QStringLiteral("2026-12-31");
    const std::optional<QString> d20270101 = QStringLiteral("2027-01-01");
    const std::optional<QString> d20270601 = QStringLiteral("2027-06-01");
    const struct Case {
        const char* name;
        std::vector<Window> existing;
        Window candidate;
        int conflict;  // -1: stored; otherwise the existing row named by the refusal
        // The window as the refusal words it, for the row that conflict points to; empty where the
        // candidate is stored.
        const char* otherWindow;
    } cases[] = {
        {"until, then from the next day", {{kOpen, d20261231}}, {d20270101, kOpen}, -1, ""},
        {"a later start while the earlier is open",
         {{kOpen, d20261231}, {d20270101, kOpen}},
         {d20270601, kOpen},
         1,
         "a partir de 01/01/2027"},
        {"bounds are days held: the end day itself",
         {{kOpen, d20261231}},
         {d20261231, kOpen},
         0,
         "até 31/12/2026"},
        {"the same closed window",
         {{d20270101, d20270601}},
         {d20270101, d20270601},
         0,
         "de 01/01/2027 a 01/06/2027"},
        {"inside a closed window",
         {{d20261231, d20270601}},
         {d20270101, d20270101},
         0,
         "de 31/12/2026 a 01/06/2027"},
        {"a dated row over a dateless one",
         {{kOpen, kOpen}},
         {d20270101, kOpen},
         0,
         "sem datas de vigência"},
        {"a dateless row over a dated one",
         {{d20270101, d20270601}},
         {kOpen, kOpen},
         0,
         "de 01/01/2027 a 01/06/2027"},
        {"a closed window between two",
         {{kOpen, d20261231}, {d20270601, kOpen}},
         {d20270101, QStringLiteral("2027-05-31")},
         -1,
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a new store, since all of them use the same key and the rows of
        // one case would collide with the next.
        db = std::make_unique<TestStore>(GetParam());
        std::vector<AssignmentRow> existing;
        // The rows are kept in the order of the case's list, so conflict can index them and give
        // the number that the store assigned.
        for (const Window& w : c.existing) existing.push_back(store(w));
        // Counted after the existing rows are in, so that only the candidate can change it.
        const int before = db->count();
        const QString answer = outcome(AssignmentRow::insert(fresh(c.candidate)));
        if (c.conflict < 0) {
            EXPECT_EQ(answer, u"ok");
            EXPECT_EQ(db->count(), before + 1);
            continue;
        }
        const AssignmentRow& other = existing[size_t(c.conflict)];
        EXPECT_TRUE(answer.startsWith(u"Inclusão Bloqueada! A vigência da nova CSOSN"))
            << answer.toStdString();
        // The number is checked along with the window, so with two existing rows the refusal must
        // name the one really overlapped. In the second case that is the row from 01/01/2027, not
        // the one until 31/12/2026.
        EXPECT_TRUE(answer.contains(
            QStringLiteral("CSOSN nº %1 (%2)").arg(other.id, QString::fromUtf8(c.otherWindow))))
            << answer.toStdString();
        EXPECT_EQ(db->count(), before);
    }
}

TEST_P(ValidityTest, RowsWithoutDatesKeepTheDuplicateAnswers) {
    const AssignmentRow first = store({kOpen, kOpen});
    // The code differs, 101 against 102, yet the answer is still the duplicate's: the code is no
    // part of the key. With no dates on either row the answer is the duplicate constant, not the
    // overlap message.
    EXPECT_EQ(outcome(AssignmentRow::insert(fresh({kOpen, kOpen}, QStringLiteral("101")))),
              RdmCSOSN::kDuplicateInsert);
    // Another key's row altered onto this one.
    AssignmentRow otherKey = fresh({kOpen, kOpen});
    // "S" makes this a different key, so the row is stored beside the first even though neither
    // has dates.
    otherKey.interstate = QStringLiteral("S");
    ASSERT_EQ(outcome(AssignmentRow::insert(otherKey)), u"ok");
    AssignmentRow read = stored().back();
    AssignmentRow moved = read;
    moved.interstate = QStringLiteral("N");
    EXPECT_EQ(outcome(AssignmentRow::modify(read, moved)), RdmCSOSN::kDuplicateAlteration);
    // The refused alteration leaves both rows in place, the first still under its own number.
    EXPECT_EQ(stored().size(), 2u);
    EXPECT_EQ(stored().front().id, first.id);
}

TEST_P(ValidityTest, AnAlterationIsCheckedAgainstTheOtherWindowsOnly) {
    const AssignmentRow a = store({kOpen, QStringLiteral("2026-12-31")});
    const AssignmentRow b = store({QStringLiteral("2027-01-01"), kOpen});

    // Its own window does not count: b may close and move within what it held.
    AssignmentRow closed = b;
    closed.end = QStringLiteral("2027-12-31");
    ASSERT_EQ(outcome(AssignmentRow::modify(b, closed)), u"ok");

    AssignmentRow earlier = closed;
    // The new start reaches back into a's window: a holds until 31/12/2026, so the two would share
    // 01/12/2026 to 31/12/2026.
    earlier.start = QStringLiteral("2026-12-01");
    const QString answer = outcome(AssignmentRow::modify(closed, earlier));
    // The refusal describes b with the window asked for, not the one stored, and a with its stored
    // window.
    EXPECT_EQ(answer, QStringLiteral("Alteração Bloqueada! A vigência da CSOSN nº %1 (inscrição "
                                     "%2, todos os produtos, de 01/12/2026 a 31/12/2027) se "
                                     "sobrepõe à da CSOSN nº %3 (até 31/12/2026), cadastrada "
                                     "para os mesmos parâmetros.")
                          .arg(b.id, Seed::kBranch, a.id));
    // b keeps what the first alteration gave it: the refused one changed neither its start nor its
    // end.
    const std::vector<AssignmentRow> now = stored();
    ASSERT_EQ(now.size(), 2u);
    EXPECT_EQ(now[1].start, QStringLiteral("2027-01-01"));
    EXPECT_EQ(now[1].end, QStringLiteral("2027-12-31"));
}

// Three windows fail for different reasons: an end before its start, a day that does not exist
// (2027 is no leap year) and a real day not written as AAAA-MM-DD. The message repeats the
// unreadable text as it was given but shows readable dates as DD/MM/AAAA.
TEST_P(ValidityTest, ImpossibleWindowsAreRefusedAndBlankDatesAreNone) {
    const struct {
        Window window;
        const char* message;
    } refused[] = {
        {{QStringLiteral("2027-01-01"), QStringLiteral("2026-12-31")},
         "Vigência inválida da nova CSOSN: a data final 31/12/2026 é anterior à data inicial "
         "01/01/2027."},
        {{QStringLiteral("2027-02-29"), kOpen},
         "Data de início da vigência \"2027-02-29\" inválida da nova CSOSN: use uma data real no "
         "formato AAAA-MM-DD."},
        {{kOpen, QStringLiteral("31/12/2027")},
         "Data de fim da vigência \"31/12/2027\" inválida da nova CSOSN: use uma data real no "
         "formato AAAA-MM-DD."},
    };
    const int before = db->count();
    for (const auto& r : refused) {
        SCOPED_TRACE(r.message);
        EXPECT_EQ(outcome(AssignmentRow::insert(fresh(r.window))), QString::fromUtf8(r.message));
    }
    EXPECT_EQ(db->count(), before);

    // An alteration that ends a row before its start names the row.
    const AssignmentRow b = store({QStringLiteral("2027-01-01"), kOpen});
    AssignmentRow ended = b;
    ended.end = QStringLiteral("2026-06-30");
    EXPECT_TRUE(outcome(AssignmentRow::modify(b, ended))
                    .startsWith(QStringLiteral("Vigência inválida da CSOSN nº %1:").arg(b.id)));

    // Both bounds hold a value here, one a space and one an empty string, unlike kOpen, which
    // holds none. They must read back as no date at all.
    AssignmentRow blank = fresh({QStringLiteral(" "), QString()});
    blank.interstate = QStringLiteral("S");  // a key of its own
    ASSERT_EQ(outcome(AssignmentRow::insert(blank)), u"ok");
    blank = stored().back();
    EXPECT_FALSE(blank.start);
    EXPECT_FALSE(blank.end);
}

// What the scheduling of a change sends: for each row, its end the day before, and its
// successor from that day, all in one delta that stands or falls whole.
DeltaPacket schedule(const std::vector<AssignmentRow>& rows, const QString& from) {
    DeltaPacket delta(F::packetFields());
    // Every ending goes into the delta before the first successor, so in the delta's order no
    // successor comes while the row it replaces is still open.
    for (const AssignmentRow& old : rows) {
        AssignmentRow ended = old;
        // From 2027-07-01 the old row ends on 2027-06-30. Any end the row already had is replaced.
        ended.end = QDate::fromString(from, Qt::ISODate).addDays(-1).toString(Qt::ISODate);
        // A change refers to its rows by their index in the delta, so the row as it was is
        // appended first and its index kept for the Modify.
        const int64_t o = old.appendTo(delta);
        delta.addChange({DeltaPacket::Op::Modify, o, ended.appendTo(delta)});
    }
    for (const AssignmentRow& old : rows) {
        AssignmentRow successor = old;
        // appendTo leaves the number unset when id is empty, which is how a new record is sent.
        successor.id.clear();
        successor.code = QStringLiteral("101");
        successor.start = from;
        // The successor is open even when the old row had an end, so it can run into a later rule
        // of the same key.
        successor.end.reset();
        delta.addChange({DeltaPacket::Op::Insert, -1, successor.appendTo(delta)});
    }
    return delta;
}

TEST_P(ValidityTest, AScheduledChangeIsStoredWholeOrNotAtAll) {
    AssignmentRow interstate = fresh({kOpen, kOpen});
    interstate.interstate = QStringLiteral("S");
    const AssignmentRow a = store({kOpen, kOpen});
    ASSERT_EQ(outcome(AssignmentRow::insert(interstate)), u"ok");
    const AssignmentRow b = stored().back();

    ASSERT_EQ(outcome(schedule({a, b}, QStringLiteral("2027-07-01"))), u"ok");
    // In number order the two old rows come first and then their successors in the order they were
    // scheduled, so the successor of rows[i] is rows[i + 2].
    std::vector<AssignmentRow> rows = stored();
    ASSERT_EQ(rows.size(), 4u);
    for (size_t i : {0u, 1u}) {
        EXPECT_EQ(rows[i].id, (i ? b : a).id);
        EXPECT_FALSE(rows[i].start);
        EXPECT_EQ(rows[i].end, QStringLiteral("2027-06-30"));
        EXPECT_EQ(rows[i].code, u"102");
        EXPECT_EQ(rows[i + 2].interstate, rows[i].interstate);
        EXPECT_EQ(rows[i + 2].start, QStringLiteral("2027-07-01"));
        EXPECT_FALSE(rows[i + 2].end);
        EXPECT_EQ(rows[i + 2].code, u"101");
    }

    // b's successor closes, and a rule of its key is entered from 01/01/2028: a second
    // schedule from 01/10/2027 would leave b's next successor open over it.
    const AssignmentRow aNext = rows[2], bNext = rows[3];
    AssignmentRow bClosed = bNext;
    bClosed.end = QStringLiteral("2027-12-31");
    ASSERT_EQ(outcome(AssignmentRow::modify(bNext, bClosed)), u"ok");
    // A copy of the dateless "S" row with only a start, so it holds from 01/01/2028 on. It fits
    // because b's successor now ends the day before.
    AssignmentRow from2028 = interstate;
    from2028.start = QStringLiteral("2028-01-01");
    ASSERT_EQ(outcome(AssignmentRow::insert(from2028)), u"ok");
    const QString d = stored().back().id;
    const QStringList before = db->snapshot();

    // The changes for a's key would fit alone: its row ends on 30/09/2027 and the next starts on
    // 01/10/2027. Only b's new successor, open from 01/10/2027, meets the row from 01/01/2028.
    const QString refusal = outcome(schedule({aNext, bClosed}, QStringLiteral("2027-10-01")));
    EXPECT_TRUE(refusal.startsWith(u"Inclusão Bloqueada! A vigência da nova CSOSN (inscrição"))
        << refusal.toStdString();
    EXPECT_TRUE(refusal.contains(u"interestadual, a partir de 01/10/2027)"))
        << refusal.toStdString();
    EXPECT_TRUE(refusal.contains(QStringLiteral("CSOSN nº %1 (a partir de 01/01/2028)").arg(d)))
        << refusal.toStdString();
    // An equal snapshot shows that the endings and a's successor were undone with the refused row.
    EXPECT_EQ(db->snapshot(), before);
}

// Windows that all hold on 01/03/2027, each of its own (the unique key alone tells none apart).
AssignmentRow racer(int i) {
    // Racer 0 holds from 01/01/2027 to 01/05/2027 and racer 63 starts on 05/03/2027. The latest
    // start lies before the earliest end, so any two windows share days and at most one can be
    // stored.
    const QDate start = QDate(2027, 1, 1).addDays(i);
    return fresh({start.toString(Qt::ISODate), start.addDays(120).toString(Qt::ISODate)});
}

constexpr int kRacers = 64;

TEST_P(ValidityTest, SixtyFourWritersOfOverlappingWindowsStoreOne) {
    // The latch opens only when kRacers threads have arrived, so its count must equal the number
    // of threads started.
    std::latch start(kRacers);
    std::atomic<int> won{0}, overlaps{0};
    std::vector<QString> others;
    std::mutex othersMutex;
    std::vector<std::thread> writers;
    for (int i = 0; i < kRacers; ++i)
        writers.emplace_back([&, i] {
            // The delta is built before the wait, so that after the latch opens the threads go
            // straight to the store.
            const DeltaPacket delta = AssignmentRow::insert(racer(i));
            start.arrive_and_wait();
            const QString answer = outcome(delta);
            if (answer == u"ok")
                ++won;
            else if (answer.contains(u"se sobrepõe à da CSOSN nº"))
                ++overlaps;
            else {
                // The counters are atomic, but the vector is shared by all writers and needs the
                // lock.
                std::lock_guard lock(othersMutex);
                others.push_back(answer);
            }
            // Each writer closes the connection that belongs to its own thread before that thread
            // ends.
            db->store().closeThreadConnection();
        });
    for (auto& w : writers) w.join();
    EXPECT_EQ(won, 1);
    EXPECT_EQ(overlaps, kRacers - 1);
    // The streamed text is evaluated only when the check fails, which means others is not empty
    // and front() is valid.
    EXPECT_TRUE(others.empty()) << others.front().toStdString();
    EXPECT_EQ(stored().size(), 1u);
}

// A database made before the dates: the assignments table without them and the key's unique
// index without the window.
void makeOlder(TestStore& db) {
    const bool sqlite = db.kind() == TestStore::Kind::Sqlite;
    // Only the Postgres table has these two constraints to drop. They go before the columns do.
    if (!sqlite)
        db.exec(
            QStringLiteral("ALTER TABLE INCIDCSOSN DROP CONSTRAINT EX_INCIDCSOSN_VIGENCIA, "
                           "DROP CONSTRAINT CK_INCIDCSOSN_VIGENCIA"));
    // The index goes before the columns, since SQLite refuses to drop a column that an index uses.
    db.exec(QStringLiteral("DROP INDEX UQ_INCIDCSOSN_VIGENCIA"));
    for (const char* table : {"INCIDCSOSN", "HISTCSOSN"})
        for (const char* column : {"DTFIMVIG", "DTINIVIG"})
            db.exec(QStringLiteral("ALTER TABLE %1 DROP COLUMN %2")
                        .arg(QLatin1String(table), QLatin1String(column)));
    // A unique index treats nulls as distinct, so without COALESCE two rows with no product or no
    // group would not count as duplicates.
    db.exec(QStringLiteral(
        "CREATE UNIQUE INDEX UQ_INCIDCSOSN_CHAVE ON INCIDCSOSN (CDEMPRESA, IDENTSAICSOSN, "
        "IDENTRSAIDOP, CDTIPOOPER, CDINSCESTA, (COALESCE(CDPRODUTO, '')), "
        "(COALESCE(CDGRUPOFISC, '')), IDCSOSNINTEREST)"));
}

TEST_P(ValidityTest, AnOlderDatabaseGainsTheWindowsWithEveryRowKept) {
    const QStringList before = db->snapshot();  // every seed row without dates
    makeOlder(*db);
    Schema::create(db->store());
    Schema::create(db->store());  // once in place, nothing more to do
    EXPECT_EQ(db->snapshot(), before);

    // The seed's general assignment of its main registration, now with dates beside it.
    AssignmentRow general;
    // The struct's defaults already are the seed row's key, so the unchanged object is a
    // duplicate.
    EXPECT_EQ(outcome(AssignmentRow::insert(general)), RdmCSOSN::kDuplicateInsert);
    AssignmentRow dated = general;
    dated.start = QStringLiteral("2027-01-01");
    // Only the new row has dates, so the answer is the overlap message, naming the seed's row as
    // one without dates.
    EXPECT_TRUE(outcome(AssignmentRow::insert(dated)).contains(u"(sem datas de vigência)"));
    ASSERT_EQ(outcome(AssignmentRow::insert(fresh({QStringLiteral("2027-01-01"), kOpen}))), u"ok");
    // The history table lost its date columns as well, so the insertion's entry shows that they
    // are back there: the start is recorded and the missing end is null.
    const DataPacket history =
        AuditTrail::ofAssignment(db->store(), stored().back().id.toLongLong());
    ASSERT_EQ(history.rowCount(), 1u);
    EXPECT_EQ(history.text(0, history.fieldIndex(QStringLiteral("DTINIVIG"))), u"2027-01-01");
    EXPECT_TRUE(history.isNull(0, history.fieldIndex(QStringLiteral("DTFIMVIG"))));
}

INSTANTIATE_TEST_SUITE_P(Stores, ValidityTest,
                         ::testing::Values(TestStore::Kind::Sqlite, TestStore::Kind::Postgres),
                         storeTestName);

// The exclusion constraint decides between server processes: neither can see the other's
// uncommitted row, so no check of their own could.
TEST(ValidityServers, TwoServersOnOnePostgresDatabaseStoreOneOfOverlappingWindows) {
    if (TestStore::postgresUrl().isEmpty())
        GTEST_SKIP() << TestStore::postgresSkipReason();
    TestStore db(TestStore::Kind::Postgres);
    // Few connections each; every client waits its turn rather than being turned away.
    const QStringList options = {QStringLiteral("--db"),    db.url(),
                                 QStringLiteral("--quiet"), QStringLiteral("--threads"),
                                 QStringLiteral("8"),       QStringLiteral("--max-queue"),
                                 QString::number(kRacers)};
    // Both processes get the same database address, so they share the rows but no memory.
    ServerProcess first(options), second(options);
    const int before = db.count();

    std::latch start(kRacers);
    std::atomic<int> won{0}, overlaps{0}, failures{0};
    std::vector<std::thread> clients;
    for (int i = 0; i < kRacers; ++i)
        clients.emplace_back([&, i] {
            // Odd clients go to the first server and even ones to the second, 32 each.
            const ServerProcess& server = i % 2 ? first : second;
            httplib::Client c(server.host().toStdString(), server.port());
            // With 8 threads for 32 clients many requests wait in the queue, so the client allows
            // 60 seconds for an answer.
            c.set_read_timeout(60, 0);
            const std::string body =
                "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"SetCSOSN\",\"params\":[" +
                PacketCodec::encode(AssignmentRow::insert(racer(i))) + ",\"\",\"\"]}";
            start.arrive_and_wait();
            const auto response = c.Post("/FIS41730.rdmCSOSN", body, "application/json");
            // The response is tested before its body is read, since a failed request yields none.
            if (!response || response->status != 200) {
                ++failures;
                return;
            }
            const auto result = PacketCodec::decodeRpcResponse(response->body);
            // An ok answer with rows is a duplicate code and counts as a failure here: the windows
            // all differ, so each loser must get the overlap message.
            if (result.ok && result.data->rowCount() == 0)
                ++won;
            else if (!result.ok && result.message.contains(u"se sobrepõe à da CSOSN nº"))
                ++overlaps;
            else
                ++failures;
        });
    for (auto& t : clients) t.join();
    EXPECT_EQ(won, 1);
    EXPECT_EQ(overlaps, kRacers - 1);
    EXPECT_EQ(failures, 0) << first.log().toStdString() << second.log().toStdString();
    EXPECT_EQ(db.count(), before + 1);
}

}  // namespace
