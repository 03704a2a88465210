// SetCSOSN single-row inserts from 8 concurrent clients (each its own connection, HTTP on
// loopback) against single-row insert transactions written straight to the same store with
// the same durability settings (SQLite: WAL, synchronous=FULL, foreign keys, BEGIN IMMEDIATE;
// PostgreSQL: the same server). The direct figure is the better of 1 and 8 writers.
//
//   bench_server_set [--inserts N] [--pg postgresql://...]   (default: CSOSN_TEST_PG, if set)
#include "AssignmentRow.h"
#include "BenchDatabase.h"
#include "CallLog.h"
#include "CheckResultServ.h"
#include "HttpServer.h"
#include "Store.h"
#include "TNetConnection.h"

#include <sqlite3.h>
#include <QCoreApplication>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <latch>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kClients = 8;

// Runs work(thread, index) for `count` indexes spread over `threads` threads; returns the
// inserts per second.
double throughput(int threads, int count, const std::function<void(int thread, int index)>& work,
                  const std::function<void(int thread)>& setUp = {},
                  const std::function<void(int thread)>& tearDown = {}) {
    std::latch ready(threads + 1);
    std::latch go(1);
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
        pool.emplace_back([&, t] {
            if (setUp)
                setUp(t);
            ready.count_down();
            go.wait();
            for (int i = t; i < count; i += threads) work(t, i);
            if (tearDown)
                tearDown(t);
        });
    ready.arrive_and_wait();
    const auto start = Clock::now();
    go.count_down();
    for (auto& t : pool) t.join();
    return count / std::chrono::duration<double>(Clock::now() - start).count();
}

[[noreturn]] void die(const QString& what) {
    std::fprintf(stderr, "%s\n", what.toUtf8().constData());
    std::exit(1);
}

// Inserts through the application server: each client its own connection.
double throughServer(BenchDatabase& bench, int count) {
    HttpServer::Options options;
    options.port = 0;
    HttpServer server(bench.store(), options);
    const int port = server.start();
    std::vector<std::unique_ptr<TNetConnection>> clients(kClients);
    std::atomic<int> failures{0};
    const double rate = throughput(
        kClients, count,
        [&](int t, int i) {
            AssignmentRow a;
            a.product = BenchDatabase::extraProduct(i);
            QString group = QStringLiteral(""), product = *a.product;
            const DataPacket answer = CheckResultServ(clients[size_t(t)]->AppServer().Call(
                QStringLiteral("SetCSOSN"), {AssignmentRow::insert(a), &group, &product}));
            if (answer.rowCount() != 0)
                ++failures;
        },
        [&](int t) {
            auto& c = clients[size_t(t)];
            c = std::make_unique<TNetConnection>();
            c->SetHost(QStringLiteral("127.0.0.1"));
            c->SetPort(port);
            c->SetServerName(QStringLiteral("FIS41730.rdmCSOSN"));
            c->Connect();
            if (!c->Connected())
                die(QStringLiteral("no connection"));
        });
    if (failures)
        die(QStringLiteral("%1 inserts were refused").arg(failures.load()));
    return rate;
}

const char* kInsert =
    "INSERT INTO INCIDCSOSN (CDEMPRESA, CDINSCESTA, IDENTSAICSOSN, IDENTRSAIDOP, CDTIPOOPER, "
    "CDPRODUTO, CDGRUPOFISC, IDCSOSNINTEREST, CDFISCOPERSN) VALUES ('01', ?, 'S', 'S', '01', ?, "
    "NULL, ?, '102')";

// Direct SQLite transactions through the C API, one connection per writer.
double directSqlite(const QString& path, int threads, int count, const char* registration,
                    const char* interstate) {
    std::vector<sqlite3*> dbs(static_cast<size_t>(threads));
    std::vector<sqlite3_stmt*> inserts(static_cast<size_t>(threads));
    auto run = [](sqlite3* db, const char* sql) {
        if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
            die(QString::fromUtf8(sqlite3_errmsg(db)));
    };
    return throughput(
        threads, count,
        [&](int t, int i) {
            sqlite3* db = dbs[size_t(t)];
            sqlite3_stmt* insert = inserts[size_t(t)];
            run(db, "BEGIN IMMEDIATE");
            const std::string product = BenchDatabase::extraProduct(i).toStdString();
            sqlite3_bind_text(insert, 1, registration, -1, SQLITE_STATIC);
            sqlite3_bind_text(insert, 2, product.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(insert, 3, interstate, -1, SQLITE_STATIC);
            if (sqlite3_step(insert) != SQLITE_DONE)
                die(QString::fromUtf8(sqlite3_errmsg(db)));
            sqlite3_reset(insert);
            run(db, "COMMIT");
        },
        [&](int t) {
            sqlite3*& db = dbs[size_t(t)];
            sqlite3_open(path.toUtf8().constData(), &db);
            sqlite3_busy_timeout(db, Store::kBusyTimeoutMs);
            run(db, "PRAGMA foreign_keys = ON");
            run(db, "PRAGMA journal_mode = WAL");
            run(db, "PRAGMA synchronous = FULL");
            sqlite3_prepare_v2(db, kInsert, -1, &inserts[size_t(t)], nullptr);
        },
        [&](int t) {
            sqlite3_finalize(inserts[size_t(t)]);
            sqlite3_close(dbs[size_t(t)]);
        });
}

// Direct PostgreSQL transactions through Qt SQL, one connection per writer.
double directPostgres(const DatabaseUrl& url, int threads, int count, const char* registration,
                      const char* interstate) {
    std::vector<std::unique_ptr<QSqlQuery>> inserts(static_cast<size_t>(threads));
    std::vector<QString> names(static_cast<size_t>(threads));
    auto run = [](QSqlDatabase& db, const char* sql) {
        QSqlQuery q(db);
        if (!q.exec(QString::fromLatin1(sql)))
            die(q.lastError().text());
    };
    return throughput(
        threads, count,
        [&](int t, int i) {
            QSqlDatabase db = QSqlDatabase::database(names[size_t(t)], false);
            QSqlQuery& insert = *inserts[size_t(t)];
            run(db, "BEGIN");
            insert.bindValue(0, QString::fromLatin1(registration));
            insert.bindValue(1, BenchDatabase::extraProduct(i));
            insert.bindValue(2, QString::fromLatin1(interstate));
            if (!insert.exec())
                die(insert.lastError().text());
            run(db, "COMMIT");
        },
        [&](int t) {
            names[size_t(t)] =
                QStringLiteral("direct-%1-%2-%3").arg(registration, interstate).arg(t);
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), names[size_t(t)]);
            db.setHostName(url.host());
            db.setPort(url.port());
            db.setDatabaseName(url.database());
            db.setUserName(url.user());
            db.setPassword(url.password());
            if (!db.open())
                die(db.lastError().text());
            inserts[size_t(t)] = std::make_unique<QSqlQuery>(db);
            inserts[size_t(t)]->prepare(QString::fromLatin1(kInsert));
        },
        [&](int t) {
            inserts[size_t(t)].reset();
            QSqlDatabase::database(names[size_t(t)], false).close();
            QSqlDatabase::removeDatabase(names[size_t(t)]);
        });
}

void measure(const QString& postgres, int count) {
    const char* name = postgres.isEmpty() ? "SQLite" : "PostgreSQL";
    BenchDatabase bench(postgres, count);
    const double server = throughServer(bench, count);
    // Other registrations and flags than the server's inserts: every key is new.
    auto direct = [&](int threads, const char* registration, const char* interstate) {
        return bench.isSqlite()
                   ? directSqlite(bench.parsed().path(), threads, count, registration, interstate)
                   : directPostgres(bench.parsed(), threads, count, registration, interstate);
    };
    const double one = direct(1, "110042490220", "N");
    const double eight = direct(kClients, "110042490220", "S");
    const double best = std::max(one, eight);
    std::printf("%s, %d inserts each:\n", name, count);
    std::printf("  SetCSOSN from %d clients over HTTP:  %8.0f inserts/s\n", kClients, server);
    std::printf("  direct transactions, 1 writer:      %8.0f inserts/s\n", one);
    std::printf("  direct transactions, %d writers:     %8.0f inserts/s\n", kClients, eight);
    const double ratio = server / best;
    std::printf("target SetCSOSN_%d_clients_%s: %.2fx direct (goal >= 0.50x) %s\n", kClients, name,
                ratio, ratio >= 0.5 ? "met" : "MISSED");
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    CallLog::setQuiet(true);
    int count = 2000;
    QString postgres = qEnvironmentVariable("CSOSN_TEST_PG");
    for (int i = 1; i + 1 < argc; i += 2) {
        const QString option = QString::fromLocal8Bit(argv[i]);
        if (option == u"--inserts")
            count = std::atoi(argv[i + 1]);
        else if (option == u"--pg")
            postgres = QString::fromLocal8Bit(argv[i + 1]);
    }
    measure(QString(), count);
    if (postgres.isEmpty())
        std::printf("PostgreSQL: not measured (give --pg URL or set CSOSN_TEST_PG)\n");
    else
        measure(postgres, count);
    return 0;
}
