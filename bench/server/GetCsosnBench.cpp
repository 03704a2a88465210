// GetCSOSN of 100,000 assignments end to end — the server's query, encoding, HTTP on
// loopback, decoding and loading into a record set — against the floor: the same SELECT run
// in-process on the same SQLite file with the SQLite C API, every value copied out.
//
//   bench_server_get [ROWS]
#include "BenchDatabase.h"
#include "CallLog.h"
#include "CheckResultServ.h"
#include "CsosnFields.h"
#include "CsosnReader.h"
#include "HttpServer.h"
#include "PacketCodec.h"
#include "Store.h"
#include "TClientDataSet.h"
#include "TNetConnection.h"

#include <sqlite3.h>
#include <QCoreApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double timeMs(const std::function<void()>& work) {
    const auto start = Clock::now();
    work();
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double medianMs(int runs, const std::function<void()>& work) {
    work();  // warm caches and connections
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const auto start = Clock::now();
        work();
        times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

void check(int rc, sqlite3* db) {
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
        std::fprintf(stderr, "sqlite: %s\n", sqlite3_errmsg(db));
        std::exit(1);
    }
}

// The floor: the server's SELECT through the SQLite C API, every value copied into memory.
size_t floorRead(sqlite3* db) {
    const QByteArray sql = CsosnReader::selectSql().toUtf8();
    sqlite3_stmt* stmt = nullptr;
    check(sqlite3_prepare_v2(db, sql.constData(), int(sql.size()), &stmt, nullptr), db);
    const char* params[] = {"01", "T", "T", "S", "S", "01"};
    for (int i = 0; i < 6; ++i) sqlite3_bind_text(stmt, i + 1, params[i], -1, SQLITE_STATIC);
    std::string arena;
    std::vector<uint32_t> lengths;
    size_t rows = 0;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        ++rows;
        for (int c = 0; c < 16; ++c) {
            if (sqlite3_column_type(stmt, c) == SQLITE_NULL) {
                lengths.push_back(0xFFFFFFFFu);
                continue;
            }
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, c));
            const int length = sqlite3_column_bytes(stmt, c);
            arena.append(text, size_t(length));
            lengths.push_back(uint32_t(length));
        }
    }
    sqlite3_finalize(stmt);
    return rows;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int rows = argc > 1 ? std::atoi(argv[1]) : 100000;
    const int products = (rows + 19) / 20;
    CallLog::setQuiet(true);

    std::printf("Preparing %d assignments...\n", rows);
    BenchDatabase bench(QString(), products);
    const QString path = bench.parsed().path();
    bench.fillAssignments(rows);

    HttpServer::Options options;
    options.port = 0;
    HttpServer server(bench.store(), options);
    const int port = server.start();

    TNetConnection net;
    net.SetHost(QStringLiteral("127.0.0.1"));
    net.SetPort(port);
    net.SetServerName(QStringLiteral("FIS41730.rdmCSOSN"));
    net.Connect();
    if (!net.Connected())
        return 1;

    TClientDataSet records(QStringLiteral("cdsCSOSN"));
    for (const PacketField& f : CsosnFields::packetFields()) records.AddField(f.name, f.size);
    const std::vector<TNetConnection::Arg> args = {QStringLiteral("01"), QStringLiteral("T"),
                                                   QStringLiteral("S"), QStringLiteral("01")};
    const int runs = 9;

    sqlite3* floorDb = nullptr;
    check(sqlite3_open_v2(path.toUtf8().constData(), &floorDb, SQLITE_OPEN_READWRITE, nullptr),
          floorDb);
    check(sqlite3_exec(floorDb, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr),
          floorDb);
    size_t floorRows = 0;
    auto floorRun = [&] { floorRows = floorRead(floorDb); };
    auto endToEndRun = [&] {
        records.SetData(
            CheckResultServ(net.AppServer().Call(QStringLiteral("GetCSOSN"), args), true, 0));
    };
    // Alternating runs, so that neither side profits from going second.
    floorRun();
    endToEndRun();
    std::vector<double> floors, endToEnds;
    for (int i = 0; i < runs; ++i) {
        floors.push_back(timeMs(floorRun));
        endToEnds.push_back(timeMs(endToEndRun));
    }
    std::sort(floors.begin(), floors.end());
    std::sort(endToEnds.begin(), endToEnds.end());
    const double floor = floors[floors.size() / 2];
    const double endToEnd = endToEnds[endToEnds.size() / 2];
    sqlite3_close(floorDb);

    // Where the time goes.
    CsosnReader reader(bench.store());
    DataPacket packet;
    const double query = medianMs(runs, [&] { packet = reader.read("01", "T", "S", "01"); });
    PacketCodec::ServerResult result{true, {}, packet, {}};
    std::string json;
    const double encode = medianMs(runs, [&] { json = PacketCodec::encode(result); });
    const std::string response = "{\"jsonrpc\":\"2.0\",\"id\":1,\"result\":" + json + "}";
    PacketCodec::ServerResult decoded;
    const double decode =
        medianMs(runs, [&] { decoded = PacketCodec::decodeRpcResponse(response); });
    const double load = medianMs(runs, [&] { records.SetData(*decoded.data); });
    bench.store().closeThreadConnection();

    std::printf("rows: %zu (records loaded: %d), response %.1f MB\n", floorRows,
                records.RecordCount(), double(response.size()) / 1e6);
    std::printf("floor, SQLite C API SELECT copying every value: %8.1f ms\n", floor);
    std::printf("GetCSOSN end to end into the record set:       %8.1f ms\n", endToEnd);
    std::printf("  server query into a packet:                   %8.1f ms\n", query);
    std::printf("  encode result envelope:                       %8.1f ms\n", encode);
    std::printf("  decode response:                              %8.1f ms\n", decode);
    std::printf("  SetData into the record set (copy):           %8.1f ms\n", load);
    const double ratio = endToEnd / floor;
    std::printf("target GetCSOSN_%dk_end_to_end: %.2fx floor (goal <= 2.00x) %s\n", rows / 1000,
                ratio, ratio <= 2.0 ? "met" : "MISSED");
    return 0;
}
