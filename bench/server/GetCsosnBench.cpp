// GetCSOSN end to end — a real csosn-server process (the server's query, encoding, HTTP on
// loopback), the client's decoding and loading into a record set — against the floor: the same
// SELECT run in this process straight through the engine's own library, read the way the server
// reads it (the SQLite library opened with the server's flags; libpq in single-row mode), with
// every value copied out. Rounds alternate
// the two, so both see the same machine; the figures are medians, and the target is the median
// of the rounds' ratios.
//
// Memory: the server's peak resident size (VmHWM, reset before the call) against the size of
// the answer, and this process's peak growth during the call and the load against the answer
// too (the packet as it travels, as bench_data measures a load).
//
//   bench_server_get [--rows 1000,100000,1000000] [--rounds N] [--pg postgresql://...]
//                    [--skip-sqlite 1]    (PostgreSQL default: CSOSN_TEST_PG, if set)
#include "BenchDatabase.h"
#include "BenchMeasure.h"
#include "CallLog.h"
#include "CheckResultServ.h"
#include "CsosnFields.h"
#include "CsosnReader.h"
#include "PgConnection.h"
#include "ServerProcess.h"
#include "Store.h"
#include "TClientDataSet.h"
#include "TNetConnection.h"

#include <libpq-fe.h>
#include <malloc.h>
#include <sqlite3.h>
#include <sys/types.h>
#include <QCoreApplication>
#include <QStringList>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Every value copied into memory, as the floor does.
struct Copy {
    std::string arena;
    std::vector<uint32_t> lengths;
    size_t rows = 0;
    void value(const char* text, size_t length) {
        arena.append(text, length);
        lengths.push_back(uint32_t(length));
    }
    void null() { lengths.push_back(0xFFFFFFFFu); }
};

const char* const kParams[] = {"01", "T", "T", "S", "S", "01"};

size_t floorSqlite(sqlite3* db) {
    const QByteArray sql = CsosnReader::selectSql().toUtf8();
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql.constData(), int(sql.size()), &stmt, nullptr) != SQLITE_OK)
        die(QString::fromUtf8(sqlite3_errmsg(db)));
    for (int i = 0; i < 6; ++i) sqlite3_bind_text(stmt, i + 1, kParams[i], -1, SQLITE_STATIC);
    Copy copy;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        ++copy.rows;
        for (int c = 0; c < CsosnFields::Count; ++c) {
            if (sqlite3_column_type(stmt, c) == SQLITE_NULL) {
                copy.null();
                continue;
            }
            copy.value(reinterpret_cast<const char*>(sqlite3_column_text(stmt, c)),
                       size_t(sqlite3_column_bytes(stmt, c)));
        }
    }
    sqlite3_finalize(stmt);
    return copy.rows;
}

// The statement prepared on this connection, its rows read one by one as they arrive
// (single-row mode, as the server reads them), every value copied out.
size_t floorPostgres(PGconn* connection) {
    if (!PQsendQueryPrepared(connection, "select", 6, kParams, nullptr, nullptr, 0) ||
        !PQsetSingleRowMode(connection))
        die(QString::fromUtf8(PQerrorMessage(connection)));
    Copy copy;
    while (PGresult* r = PQgetResult(connection)) {
        const ExecStatusType status = PQresultStatus(r);
        if (status == PGRES_SINGLE_TUPLE) {
            ++copy.rows;
            for (int c = 0; c < CsosnFields::Count; ++c) {
                if (PQgetisnull(r, 0, c))
                    copy.null();
                else
                    copy.value(PQgetvalue(r, 0, c), size_t(PQgetlength(r, 0, c)));
            }
        } else if (status != PGRES_TUPLES_OK) {
            die(QString::fromUtf8(PQresultErrorMessage(r)));
        }
        PQclear(r);
    }
    return copy.rows;
}

void measure(const QString& postgres, int rows, int rounds) {
    const bool sqlite = postgres.isEmpty();
    const char* engine = sqlite ? "SQLite" : "PostgreSQL";
    std::printf("%s, %d assignments: preparing...\n", engine, rows);
    std::fflush(stdout);
    BenchDatabase bench(postgres, (rows + 19) / 20);
    bench.fillAssignments(rows);
    bench.store().closeThreadConnection();

    ServerProcess server({QStringLiteral("--db"), bench.url(), QStringLiteral("--quiet")});
    TNetConnection net;
    net.SetHost(server.host());
    net.SetPort(server.port());
    net.SetServerName(QStringLiteral("FIS41730.rdmCSOSN"));
    net.ReadTimeoutMs = 600000;
    net.Connect();
    if (!net.Connected())
        die(QStringLiteral("no connection to the server"));

    TClientDataSet records(QStringLiteral("cdsCSOSN"));
    for (const PacketField& f : CsosnFields::packetFields()) records.AddField(f.name, f.size);
    const std::vector<TNetConnection::Arg> args = {QStringLiteral("01"), QStringLiteral("T"),
                                                   QStringLiteral("S"), QStringLiteral("01")};
    size_t answerBytes = 0;
    net.OnAnswerPiece = [&](std::string_view piece) {
        answerBytes += piece.size();
        return true;
    };
    auto endToEnd = [&] {
        answerBytes = 0;
        records.SetData(
            CheckResultServ(net.AppServer().Call(QStringLiteral("GetCSOSN"), args), true, 0));
    };

    sqlite3* floorDb = nullptr;
    PGconn* floorPg = nullptr;
    if (sqlite) {
        // The server's own flags: read-write, no mutex of the library's (one thread per
        // connection).
        if (sqlite3_open_v2(bench.parsed().path().toUtf8().constData(), &floorDb,
                            SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK)
            die(QStringLiteral("cannot open the database"));
        sqlite3_exec(floorDb, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr);
    } else {
        floorPg = bench.connectLibpq("select", PgConnection::numbered(CsosnReader::selectSql()));
    }
    size_t floorRows = 0;
    auto floorRun = [&] { floorRows = sqlite ? floorSqlite(floorDb) : floorPostgres(floorPg); };

    // Warm both (caches, the server's connection and plans), then measure memory on one call.
    floorRun();
    endToEnd();
    records.Close();  // the baseline holds no loaded set: the load measured is the only one
    // What the warm-up load freed goes back to the system: left in the heap, the measured load
    // would reuse it without growing, and its peak would read low.
    malloc_trim(0);
    resetPeak(server.pid());
    resetPeak(0);
    const long serverBefore = statusKb(server.pid(), "VmRSS:");
    const long clientBefore = statusKb(0, "VmRSS:");
    endToEnd();
    const long serverPeak = statusKb(server.pid(), "VmHWM:");
    const long clientPeak = statusKb(0, "VmHWM:");
    const size_t loaded = records.memoryUsage();

    // A small answer takes about a millisecond: each measurement repeats it, so that the
    // clock's and the machine's noise stay small beside it; figures are per call.
    const int repeats = std::max(1, 100000 / std::max(rows, 1));
    auto repeated = [&](const std::function<void()>& work) {
        return timeMs([&] {
                   for (int r = 0; r < repeats; ++r) work();
               }) /
               repeats;
    };
    std::vector<double> floors, calls, ratios;
    for (int i = 0; i < rounds; ++i) {
        const double f = repeated(floorRun);
        const double e = repeated(endToEnd);
        floors.push_back(f);
        calls.push_back(e);
        ratios.push_back(e / f);
    }
    if (floorDb)
        sqlite3_close(floorDb);
    if (floorPg)
        PQfinish(floorPg);
    if (floorRows != size_t(records.RecordCount()))
        die(QStringLiteral("the floor read %1 rows, the screen's record set holds %2")
                .arg(floorRows)
                .arg(records.RecordCount()));

    const double answerMiB = double(answerBytes) / (1 << 20);
    std::printf("%s, %zu rows, answer %.1f MiB, %d rounds:\n", engine, floorRows, answerMiB,
                rounds);
    std::printf("  floor (%s, every value copied): median %8.1f ms\n",
                sqlite ? "SQLite library" : "libpq, row by row", median(floors));
    std::printf("  GetCSOSN end to end into the record set:   median %8.1f ms\n", median(calls));
    std::printf("  server: resident %.1f MiB before, peak %.1f MiB during the call\n",
                serverBefore / 1024.0, serverPeak / 1024.0);
    std::printf("  client: resident %.1f MiB before, peak %.1f MiB; record set holds %.1f MiB\n",
                clientBefore / 1024.0, clientPeak / 1024.0, double(loaded) / (1 << 20));
    const double ratio = median(ratios);
    // Small answers pay the call's fixed costs (HTTP, the worker, the codec) beside few rows.
    const double goal = rows <= 1000 ? 1.5 : sqlite ? 1.2 : 1.25;
    const int k = rows / 1000;
    std::printf("target GetCSOSN_%dk_%s_end_to_end: %.2fx floor (goal <= %.2fx) %s\n", k, engine,
                ratio, goal, ratio <= goal ? "met" : "MISSED");
    if (rows >= 1000000) {
        const double peak = serverPeak / 1024.0 / answerMiB;
        std::printf("target server_peak_%dk_%s: %.2fx the answer (goal <= 1.50x) %s\n", k, engine,
                    peak, peak <= 1.5 ? "met" : "MISSED");
        // Against the answer, as bench_data measures a load: the packet as it travels.
        const double client = (clientPeak - clientBefore) / 1024.0 / answerMiB;
        std::printf("  client: peak growth %.2fx the loaded record set\n",
                    (clientPeak - clientBefore) / 1024.0 / (double(loaded) / (1 << 20)));
        std::printf("target client_peak_growth_%dk_%s: %.2fx the answer (goal <= 2.50x) %s\n", k,
                    engine, client, client <= 2.5 ? "met" : "MISSED");
    }
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    CallLog::setQuiet(true);
    QStringList sizes{QStringLiteral("1000"), QStringLiteral("100000"), QStringLiteral("1000000")};
    int rounds = 5;
    bool sqlite = true;
    QString postgres = qEnvironmentVariable("CSOSN_TEST_PG");
    for (int i = 1; i + 1 < argc; i += 2) {
        const QString option = QString::fromLocal8Bit(argv[i]);
        const QString value = QString::fromLocal8Bit(argv[i + 1]);
        if (option == u"--rows")
            sizes = value.split(u',', Qt::SkipEmptyParts);
        else if (option == u"--rounds")
            rounds = std::max(1, value.toInt());
        else if (option == u"--pg")
            postgres = value;
        else if (option == u"--skip-sqlite")
            sqlite = value.toInt() == 0;
    }
    for (const QString& size : sizes) {
        const int rows = std::max(1, size.toInt());
        if (sqlite)
            measure(QString(), rows, rounds);
        if (!postgres.isEmpty())
            measure(postgres, rows, rounds);
    }
    if (postgres.isEmpty())
        std::printf("PostgreSQL: not measured (give --pg URL or set CSOSN_TEST_PG)\n");
    return 0;
}
