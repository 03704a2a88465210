// SetCSOSN single-row inserts through the application server — a csosn-server process of its
// own, HTTP on loopback, each client its own connection — against the database work the server
// must do for each of them at its cheapest: the insert and its history row in one transaction,
// prepared, one connection per writer (libpq, one statement on PostgreSQL; the SQLite library in
// WAL mode with synchronous=FULL, opened with the server's flags). Both sides run with 1 and
// with 8 writers; each round runs the server and the baselines by turns, a tenth of the inserts
// at a time, on the same threads, and the ratio reported is the median of the rounds' ratios
// (the machine is shared and its disk's flushes vary: ratios of the same moments are what holds
// still). Plain single-row inserts without the history row are measured too and
// printed for reference.
//
// PostgreSQL's figures count only on a cluster that flushes every commit (fsync and
// synchronous_commit on): the bench reads both settings and, on a cluster without them, prints
// its figures but gives no target as met (scripts/pg-throwaway: pg_throwaway_start --durable).
//
// On SQLite the server writes concurrent calls together (one commit for several calls) while
// the baseline commits every insert alone, so the 8-writer figure on SQLite is printed but is no
// target: it measures the disk's flushes more than the server.
//
// The request key's cost: each round also sends the same calls each with a request key of its
// own, as the host sends its writes, and compares them with the calls without one.
//
//   bench_server_set [--inserts N] [--rounds R] [--pg postgresql://...] [--skip-sqlite 1]
//                    (PostgreSQL default: CSOSN_TEST_PG, if set)
#include "AssignmentRow.h"
#include "BenchDatabase.h"
#include "BenchMeasure.h"
#include "CallLog.h"
#include "CheckResultServ.h"
#include "ServerProcess.h"
#include "Store.h"
#include "TNetConnection.h"

#include <libpq-fe.h>
#include <sqlite3.h>
#include <QCoreApplication>
#include <QDateTime>
#include <algorithm>
#include <array>
#include <barrier>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// One way of inserting: what each of the writer threads opens first, then does for the insert
// of index i, and closes at the end. Its state lives with it.
struct Side {
    std::function<void(int thread)> setUp;
    std::function<void(int thread, int index)> work;
    std::function<void(int thread)> tearDown;
};

// Runs the sides by turns on the same `threads` threads, in `slices` slices of count/slices
// inserts each (side 1, side 2, ..., then side 1 again), so that every side meets the same
// moments of a shared machine and of its disk, whose flushes vary by several times within a
// minute; returns each side's inserts per second over its slices. Each insert has an index
// of its own from next on.
std::vector<double> byTurns(int threads, int& next, int count, int slices,
                            const std::vector<Side>& sides) {
    const int slice = std::max(threads, count / slices);
    std::barrier turn(threads + 1);
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
        pool.emplace_back([&, t] {
            for (const Side& side : sides) side.setUp(t);
            for (int s = 0; s < slices; ++s)
                for (size_t k = 0; k < sides.size(); ++k) {
                    const int first = next + (s * int(sides.size()) + int(k)) * slice;
                    turn.arrive_and_wait();  // the turn starts
                    for (int i = first + t; i < first + slice; i += threads) sides[k].work(t, i);
                    turn.arrive_and_wait();  // the turn is over
                }
            for (const Side& side : sides) side.tearDown(t);
        });
    std::vector<double> seconds(sides.size(), 0);
    for (int s = 0; s < slices; ++s)
        for (size_t k = 0; k < sides.size(); ++k) {
            turn.arrive_and_wait();
            const auto start = Clock::now();
            turn.arrive_and_wait();
            seconds[k] += std::chrono::duration<double>(Clock::now() - start).count();
        }
    for (auto& t : pool) t.join();
    next += slices * int(sides.size()) * slice;
    std::vector<double> rates;
    for (double spent : seconds) rates.push_back(slices * slice / spent);
    return rates;
}

// Inserts through the application server; keyed: each with a request key of its own, as the
// host sends its writes.
Side throughServer(int port, int clients, bool keyed = false) {
    auto connections = std::make_shared<std::vector<std::unique_ptr<TNetConnection>>>(clients);
    return {
        [=](int t) {
            auto& c = (*connections)[size_t(t)];
            c = std::make_unique<TNetConnection>();
            c->SetHost(QStringLiteral("127.0.0.1"));
            c->SetPort(port);
            c->SetServerName(QStringLiteral("FIS41730.rdmCSOSN"));
            c->Connect();
            if (!c->Connected())
                die(QStringLiteral("no connection to the server"));
        },
        [=](int t, int i) {
            AssignmentRow a;
            a.registration = QStringLiteral("110042490114");  // the demo's, as kInsert below
            a.product = BenchDatabase::extraProduct(i);
            QString group = QStringLiteral(""), product = *a.product;
            const DataPacket answer = CheckResultServ((*connections)[size_t(t)]->AppServer().Call(
                QStringLiteral("SetCSOSN"), {AssignmentRow::insert(a), &group, &product},
                keyed ? TNetConnection::Retry::WithRequestKey : TNetConnection::Retry::Never));
            if (answer.rowCount() != 0)
                die(QStringLiteral("an insert was refused: %1").arg(answer.text(0, 0)));
        },
        [=](int t) { (*connections)[size_t(t)].reset(); }};
}

// The same row as the server stores for the calls above: company 01, the demo's registration
// 110042490114, exit, operation type 01, a product, no group, not interstate, CSOSN 102.
const char* kInsert =
    "INSERT INTO INCIDCSOSN (CDEMPRESA, CDINSCESTA, IDENTSAICSOSN, IDENTRSAIDOP, CDTIPOOPER, "
    "CDPRODUTO, CDGRUPOFISC, IDCSOSNINTEREST, CDFISCOPERSN) "
    "VALUES ('01', '110042490114', 'S', 'S', '01', $1, NULL, 'N', '102')";

// The history row that the server writes with each insert, as it writes it: when, who, the
// key, and the new values described.
const char* kHistoryColumns =
    "INSERT INTO HISTCSOSN (DTALTERACAO, NMUSUARIO, IDOPERACAO, NRINCIDCSOSN, CDEMPRESA, "
    "CDINSCESTA, IDENTSAICSOSN, IDENTRSAIDOP, CDTIPOOPER, CDPRODUTO, CDGRUPOFISC, "
    "IDCSOSNINTEREST, DSANTIGO, DSNOVO) ";
const char* kHistoryValues =
    "$2, '(local)', 'I', %1, '01', '110042490114', 'S', 'S', '01', $1, NULL, 'N', NULL, $3";

std::string historyWhen() {
    return QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs).toStdString();
}

std::string historyNew(const std::string& product) {
    return "CDEMPRESA=01; CDINSCESTA=110042490114; IDENTSAICSOSN=S; IDENTRSAIDOP=S; "
           "CDTIPOOPER=01; CDPRODUTO=" +
           product + "; CDGRUPOFISC=; IDCSOSNINTEREST=N; CDFISCOPERSN=102";
}

// Prepared autocommit inserts through the SQLite library, one connection per writer, opened
// as the server opens its own (read-write, no mutex of the library's: one thread per
// connection). With history: the insert and its history row in one transaction, as the
// server's database work at its cheapest (the row's number taken from the insert itself).
Side directSqlite(const QString& path, int threads, bool withHistory = false) {
    enum { kInsertRow, kHistoryRow, kBegin, kCommit, kStatements };
    struct Writer {
        sqlite3* db = nullptr;
        std::array<sqlite3_stmt*, kStatements> statements{};
    };
    auto writers = std::make_shared<std::vector<Writer>>(threads);
    const std::string history = std::string(kHistoryColumns) + "VALUES (" +
                                QString::fromLatin1(kHistoryValues)
                                    .arg(QStringLiteral("last_insert_rowid()"))
                                    .toStdString() +
                                ")";
    return {
        [=](int t) {
            auto run = [](sqlite3* db, const char* sql) {
                if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
                    die(QString::fromUtf8(sqlite3_errmsg(db)));
            };
            Writer& w = (*writers)[size_t(t)];
            if (sqlite3_open_v2(path.toUtf8().constData(), &w.db,
                                SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK)
                die(QStringLiteral("cannot open %1").arg(path));
            sqlite3_busy_timeout(w.db, Store::kBusyTimeoutMs);
            run(w.db, "PRAGMA foreign_keys = ON");
            run(w.db, "PRAGMA journal_mode = WAL");
            run(w.db, "PRAGMA synchronous = FULL");
            // SQLite numbers its parameters ?1 or $NAME; "$1" is a named one, bound by index 1
            // in the insert (the history row's are looked up by name).
            const char* sql[kStatements] = {kInsert, history.c_str(), "BEGIN IMMEDIATE", "COMMIT"};
            for (int k = 0; k < kStatements; ++k)
                if (sqlite3_prepare_v2(w.db, sql[k], -1, &w.statements[size_t(k)], nullptr) !=
                    SQLITE_OK)
                    die(QString::fromUtf8(sqlite3_errmsg(w.db)));
        },
        [=](int t, int i) {
            Writer& w = (*writers)[size_t(t)];
            auto step = [&](sqlite3_stmt* s) {
                if (sqlite3_step(s) != SQLITE_DONE)
                    die(QString::fromUtf8(sqlite3_errmsg(w.db)));
                sqlite3_reset(s);
            };
            const std::string product = BenchDatabase::extraProduct(i).toStdString();
            sqlite3_bind_text(w.statements[kInsertRow], 1, product.c_str(), -1, SQLITE_TRANSIENT);
            if (!withHistory)
                return step(w.statements[kInsertRow]);
            const std::string when = historyWhen(), described = historyNew(product);
            sqlite3_stmt* h = w.statements[kHistoryRow];
            for (const auto& [name, value] :
                 {std::pair{"$1", &product}, std::pair{"$2", &when}, std::pair{"$3", &described}})
                sqlite3_bind_text(h, sqlite3_bind_parameter_index(h, name), value->c_str(), -1,
                                  SQLITE_TRANSIENT);
            step(w.statements[kBegin]);
            step(w.statements[kInsertRow]);
            step(h);
            step(w.statements[kCommit]);
        },
        [=](int t) {
            Writer& w = (*writers)[size_t(t)];
            for (sqlite3_stmt* statement : w.statements) sqlite3_finalize(statement);
            sqlite3_close(w.db);
        }};
}

// Prepared autocommit inserts through libpq, one connection per writer. With history: the
// insert and its history row in one autocommitted statement, as the server's database work at
// its cheapest.
Side directPostgres(const BenchDatabase& bench, int threads, bool withHistory = false) {
    auto connections = std::make_shared<std::vector<PGconn*>>(threads, nullptr);
    const std::string insertWithHistory =
        std::string("WITH c AS (") + kInsert + " RETURNING NRINCIDCSOSN) " + kHistoryColumns +
        "SELECT " +
        QString::fromLatin1(kHistoryValues).arg(QStringLiteral("NRINCIDCSOSN")).toStdString() +
        " FROM c";
    return {[=, &bench](int t) {
                (*connections)[size_t(t)] =
                    bench.connectLibpq("insert", withHistory ? insertWithHistory : kInsert);
            },
            [=](int t, int i) {
                const std::string product = BenchDatabase::extraProduct(i).toStdString();
                std::string when, described;  // only for the history row: no cost to the insert
                if (withHistory) {
                    when = historyWhen();
                    described = historyNew(product);
                }
                const char* values[] = {product.c_str(), when.c_str(), described.c_str()};
                PGresult* r = PQexecPrepared((*connections)[size_t(t)], "insert",
                                             withHistory ? 3 : 1, values, nullptr, nullptr, 0);
                if (PQresultStatus(r) != PGRES_COMMAND_OK)
                    die(QString::fromUtf8(PQresultErrorMessage(r)));
                PQclear(r);
            },
            [=](int t) { PQfinish((*connections)[size_t(t)]); }};
}

void measure(const QString& postgres, int count, int rounds) {
    const bool sqlite = postgres.isEmpty();
    const char* name = sqlite ? "SQLite" : "PostgreSQL";
    const int writers[] = {1, 8};
    // Every insert of the run has a product of its own, so every key is new.
    BenchDatabase bench(postgres, count * rounds * 4 * int(std::size(writers)) + 1000);
    QString notDurable;
    if (!sqlite)
        notDurable = bench.notDurable();
    if (!notDurable.isEmpty())
        std::printf("PostgreSQL: %s: the figures below are no target\n",
                    notDurable.toUtf8().constData());
    bench.store().closeThreadConnection();
    ServerProcess server({QStringLiteral("--db"), bench.url(), QStringLiteral("--quiet")});
    const int port = server.port();
    int next = 0;
    constexpr int kSlices = 10;
    std::printf(
        "%s, %d inserts per measurement in %d turns, %d rounds (inserts/s; \"with history\": "
        "the direct insert and its history row in one transaction, the server's database work "
        "at its cheapest; \"plain\": the insert alone):\n",
        name, count, kSlices, rounds);
    for (int w : writers) {
        const std::vector<Side> sides = {
            throughServer(port, w),
            // The request key's cost: the same calls with a key each, turn by turn with those
            // without.
            throughServer(port, w, true),
            sqlite ? directSqlite(bench.parsed().path(), w, true) : directPostgres(bench, w, true),
            sqlite ? directSqlite(bench.parsed().path(), w) : directPostgres(bench, w),
        };
        std::vector<double> ratios, toWork, ceiling, keyCost;
        for (int round = 0; round < rounds; ++round) {
            const std::vector<double> rate = byTurns(w, next, count, kSlices, sides);
            const double viaServer = rate[0], keyed = rate[1], work = rate[2], direct = rate[3];
            keyCost.push_back(1 - keyed / viaServer);
            ratios.push_back(viaServer / direct);
            toWork.push_back(viaServer / work);
            ceiling.push_back(work / direct);
            std::printf(
                "  %d writer%s, round %d: SetCSOSN %8.0f (with a request key %8.0f, %+.1f%%)  "
                "direct with history %8.0f  ratio %.2fx  (plain %8.0f)\n",
                w, w == 1 ? " " : "s", round + 1, viaServer, keyed, -100 * keyCost.back(), work,
                viaServer / work, direct);
        }
        const char* plural = w == 1 ? "" : "s";
        const double cost = median(keyCost);
        const double ratio = median(toWork);
        std::printf(
            "target SetCSOSN_request_key_%d_writer%s_%s: %.1f%% of the throughput without it "
            "(goal <= 5%%) %s\n",
            w, plural, name, 100 * cost, cost <= 0.05 ? "met" : "MISSED");
        std::printf("  %s, %d writer%s: SetCSOSN at %.2fx the plain insert (no history row)\n",
                    name, w, plural, median(ratios));
        // What the history row alone costs the direct work: a server that writes it in the
        // change's transaction, as it must, and shares nothing among calls, stays below this.
        std::printf(
            "  %s, %d writer%s: the direct insert with its history row is %.2fx the plain "
            "insert\n",
            name, w, plural, median(ceiling));
        if (sqlite && w > 1) {
            std::printf(
                "  SQLite, %d writers: %.2fx the direct insert with its history row (no target: "
                "the server shares commits, the baseline does not)\n",
                w, ratio);
            continue;
        }
        const double goal = w == 1 ? 0.70 : 0.80;
        const char* durable = sqlite ? "" : "_durable";
        if (!notDurable.isEmpty()) {
            std::printf(
                "  %s, %d writer%s: %.2fx the direct insert with its history row on a cluster "
                "with %s\n",
                name, w, plural, ratio, notDurable.toUtf8().constData());
            std::printf(
                "target SetCSOSN_%d_writer%s_%s%s: not measured (the cluster runs with %s; goal "
                ">= %.2fx on one that flushes every commit) MISSED\n",
                w, plural, name, durable, notDurable.toUtf8().constData(), goal);
            continue;
        }
        std::printf(
            "target SetCSOSN_%d_writer%s_%s%s: %.2fx the direct insert with its history row "
            "(goal >= %.2fx) %s\n",
            w, plural, name, durable, ratio, goal, ratio >= goal ? "met" : "MISSED");
    }
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    CallLog::setQuiet(true);
    int count = 2000;
    int rounds = 3;
    bool sqlite = true;
    QString postgres = qEnvironmentVariable("CSOSN_TEST_PG");
    for (int i = 1; i + 1 < argc; i += 2) {
        const QString option = QString::fromLocal8Bit(argv[i]);
        if (option == u"--inserts")
            count = std::max(1, std::atoi(argv[i + 1]));
        else if (option == u"--rounds")
            rounds = std::max(1, std::atoi(argv[i + 1]));
        else if (option == u"--pg")
            postgres = QString::fromLocal8Bit(argv[i + 1]);
        else if (option == u"--skip-sqlite")
            sqlite = std::atoi(argv[i + 1]) == 0;
    }
    if (sqlite)
        measure(QString(), count, rounds);
    if (postgres.isEmpty())
        std::printf("PostgreSQL: not measured (give --pg URL or set CSOSN_TEST_PG)\n");
    else
        measure(postgres, count, rounds);
    return 0;
}
