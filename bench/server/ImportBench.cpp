// ImportCSOSN of a large file through a real csosn-server process (HTTP on loopback, one call,
// the whole import stored with its history rows) against a direct program: the same rows and
// history rows inserted in one transaction with prepared statements through the engine's own
// library (the SQLite library; libpq, one statement per row that inserts the assignment and
// writes its history row together), into a database of its own with the same schema and
// reference rows. The figure is the server's rate over the direct one.
//
// Memory: the server's peak resident size (VmHWM) during the call, and its growth over the
// resident size it had before the call, against the size of the file. The same for one SetCSOSN
// of the same rows as inserts (the delta as the screen sends it), against the size of its body.
//
//   bench_import [--rows 100000] [--pg postgresql://...] [--skip-sqlite 1]
//                (PostgreSQL default: CSOSN_TEST_PG, if set)
#include "BenchDatabase.h"
#include "BenchMeasure.h"
#include "CsosnFields.h"
#include "CsvText.h"
#include "HistoryFields.h"
#include "ImportReport.h"
#include "PacketCodec.h"
#include "ServerProcess.h"
#include "Store.h"

#include <httplib.h>
#include <libpq-fe.h>
#include <sqlite3.h>
#include <sys/types.h>
#include <QCoreApplication>
#include <QDateTime>
#include <QStringList>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace F = CsosnFields;
using Clock = std::chrono::steady_clock;

const std::string kRegistration = "5000100000";

// Row i of the import: registration kRegistration, extra product i, most with a fiscal group, a
// CSOSN of the list, not interstate, no dates; one in four with the IBS/CBS codes of the demo.
struct Row {
    std::string product, tree, name, code;
    std::optional<std::string> group, cst, classTrib;
};

Row rowOf(int i) {
    Row r;
    r.product = BenchDatabase::extraProduct(i).toStdString();
    r.tree = QStringLiteral("8%1").arg(i, 5, 10, QLatin1Char('0')).toStdString();
    r.name = QStringLiteral("Produto de teste de carga %1").arg(i).toStdString();
    r.code = F::validCodes()[i % F::validCodes().size()].toStdString();
    if (i % 7)
        r.group = QStringLiteral("%1").arg(i % 10 + 1, 3, 10, QLatin1Char('0')).toStdString();
    if (i % 4 == 0) {
        r.cst = "000";
        r.classTrib = "000001";
    }
    return r;
}

// The file as the screen's export writes it.
QByteArray csvOf(int rows) {
    QByteArray out(CsvText::kByteOrderMark);
    out += CsvText::record({QStringLiteral("Insc. Estadual"), QStringLiteral("Código"),
                            QStringLiteral("Produto"), QStringLiteral("CSOSN"),
                            QStringLiteral("Grupo Fiscal"), QStringLiteral("Oper. Interestadual"),
                            QStringLiteral("Início Vigência"), QStringLiteral("Fim Vigência"),
                            QStringLiteral("CST IBS/CBS"), QStringLiteral("Classif. Tributária")});
    for (int i = 0; i < rows; ++i) {
        const Row r = rowOf(i);
        auto q = [](const std::string& s) { return QString::fromStdString(s); };
        out += CsvText::record({q(kRegistration), q(r.tree), q(r.name),
                                q(r.code) + QStringLiteral(" - Descrição do código ") + q(r.code),
                                r.group ? q(*r.group) + QStringLiteral(" - Grupo fiscal de teste")
                                        : QStringLiteral(" - "),
                                QStringLiteral("Não"), QString(), QString(),
                                r.cst ? q(*r.cst) : QString(),
                                r.classTrib ? q(*r.classTrib) : QString()});
    }
    return out;
}

// What the history keeps of a stored row, as the server writes it.
std::string describe(const Row& r) {
    return "CDEMPRESA=01; CDINSCESTA=" + kRegistration +
           "; IDENTSAICSOSN=S; IDENTRSAIDOP=S; CDTIPOOPER=01; CDPRODUTO=" + r.product +
           "; CDGRUPOFISC=" + r.group.value_or("") + "; IDCSOSNINTEREST=N; CDFISCOPERSN=" + r.code +
           "; CDCSTIBSCBS=" + r.cst.value_or("") + "; CDCLASSTRIB=" + r.classTrib.value_or("");
}

const char* const kInsert =
    "INSERT INTO INCIDCSOSN (CDEMPRESA, CDINSCESTA, IDENTSAICSOSN, IDENTRSAIDOP, CDTIPOOPER, "
    "CDPRODUTO, CDGRUPOFISC, IDCSOSNINTEREST, CDFISCOPERSN, CDCSTIBSCBS, CDCLASSTRIB, DTINIVIG, "
    "DTFIMVIG) VALUES ('01', ?, 'S', 'S', '01', ?, ?, 'N', ?, ?, ?, NULL, NULL)";

std::string historyColumns() {
    QStringList names;
    for (const HistoryFields::Field& f : HistoryFields::fields()) names << f.name;
    return names.join(QStringLiteral(", ")).toStdString();
}

void directSqlite(const BenchDatabase& db, int rows) {
    sqlite3* handle = nullptr;
    if (sqlite3_open(db.parsed().path().toUtf8().constData(), &handle) != SQLITE_OK)
        die(QStringLiteral("sqlite3_open"));
    sqlite3_busy_timeout(handle, 30000);
    auto exec = [&](const char* sql) {
        if (sqlite3_exec(handle, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
            die(QString::fromUtf8(sqlite3_errmsg(handle)));
    };
    exec("PRAGMA foreign_keys = ON");
    auto prepare = [&](const std::string& sql) {
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v2(handle, sql.c_str(), int(sql.size()), &s, nullptr) != SQLITE_OK)
            die(QString::fromUtf8(sqlite3_errmsg(handle)));
        return s;
    };
    sqlite3_stmt* insert = prepare(kInsert);
    sqlite3_stmt* history =
        prepare("INSERT INTO HISTCSOSN (" + historyColumns() +
                ") VALUES (?, '(local)', 'I', last_insert_rowid(), '01', ?, 'S', 'S', '01', ?, ?, "
                "'N', NULL, ?, NULL, NULL)");
    auto bind = [](sqlite3_stmt* s, int i, const std::optional<std::string>& v) {
        if (v)
            sqlite3_bind_text(s, i, v->c_str(), int(v->size()), SQLITE_TRANSIENT);
        else
            sqlite3_bind_null(s, i);
    };
    exec("BEGIN IMMEDIATE");
    for (int i = 0; i < rows; ++i) {
        const Row r = rowOf(i);
        bind(insert, 1, kRegistration);
        bind(insert, 2, r.product);
        bind(insert, 3, r.group);
        bind(insert, 4, r.code);
        bind(insert, 5, r.cst);
        bind(insert, 6, r.classTrib);
        if (sqlite3_step(insert) != SQLITE_DONE)
            die(QString::fromUtf8(sqlite3_errmsg(handle)));
        sqlite3_reset(insert);
        const std::string when =
            QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs).toStdString();
        bind(history, 1, when);
        bind(history, 2, kRegistration);
        bind(history, 3, r.product);
        bind(history, 4, r.group);
        bind(history, 5, describe(r));
        if (sqlite3_step(history) != SQLITE_DONE)
            die(QString::fromUtf8(sqlite3_errmsg(handle)));
        sqlite3_reset(history);
    }
    exec("COMMIT");
    sqlite3_finalize(insert);
    sqlite3_finalize(history);
    sqlite3_close(handle);
}

void directPostgres(const BenchDatabase& db, int rows) {
    // The assignment and its history row in one statement: one round trip per row.
    std::string sql = kInsert;
    int n = 0;
    std::string numbered;
    for (char c : sql) numbered += c == '?' ? "$" + std::to_string(++n) : std::string(1, c);
    const std::string withHistory =
        "WITH c AS (" + numbered + " RETURNING NRINCIDCSOSN) INSERT INTO HISTCSOSN (" +
        historyColumns() +
        ") SELECT $7, '(local)', 'I', NRINCIDCSOSN, '01', $1, 'S', 'S', '01', $2, $3, 'N', NULL, "
        "$8, NULL, NULL FROM c";
    PGconn* connection = db.connectLibpq("insert", withHistory);
    auto run = [&](const char* command) {
        PGresult* r = PQexec(connection, command);
        if (PQresultStatus(r) != PGRES_COMMAND_OK)
            die(QString::fromUtf8(PQresultErrorMessage(r)));
        PQclear(r);
    };
    run("BEGIN");
    for (int i = 0; i < rows; ++i) {
        const Row r = rowOf(i);
        const std::string when =
            QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs).toStdString();
        const std::string described = describe(r);
        const char* values[8] = {kRegistration.c_str(),
                                 r.product.c_str(),
                                 r.group ? r.group->c_str() : nullptr,
                                 r.code.c_str(),
                                 r.cst ? r.cst->c_str() : nullptr,
                                 r.classTrib ? r.classTrib->c_str() : nullptr,
                                 when.c_str(),
                                 described.c_str()};
        PGresult* result = PQexecPrepared(connection, "insert", 8, values, nullptr, nullptr, 0);
        if (PQresultStatus(result) != PGRES_COMMAND_OK)
            die(QString::fromUtf8(PQresultErrorMessage(result)));
        PQclear(result);
    }
    run("COMMIT");
    PQfinish(connection);
}

long long countOf(Store& store, const char* sql) {
    long long n = -1;
    store.select(QString::fromLatin1(sql), {}, [&](const SqlRow& row) { n = row.number(0); });
    return n;
}

void addRegistration(Store& store) {
    store.write([&] {
        store.execute(QStringLiteral("INSERT INTO INSCRESTAD VALUES ('01', ?, '12345678000195', "
                                     "'Filial de teste', 'SP', 'J')"),
                      {kRegistration});
        return true;
    });
}

void target(const char* name, double measured, const char* op, double goal, bool met,
            const char* unit = "") {
    std::printf("target %s: %.2f%s (goal %s %.2f%s) %s\n", name, measured, unit, op, goal, unit,
                met ? "met" : "MISSED");
}

// One SetCSOSN of the rows as inserts through a server of its own: its time and its memory
// against the body's size.
void measureSet(const QString& postgres, int rows) {
    const char* engine = postgres.isEmpty() ? "SQLite" : "PostgreSQL";
    BenchDatabase served(postgres, rows);
    addRegistration(served.store());
    DeltaPacket delta(F::packetFields());
    for (int i = 0; i < rows; ++i) {
        const Row r = rowOf(i);
        const size_t row = delta.rows().appendRow();
        auto set = [&](int field, const std::optional<std::string>& v) {
            if (v)
                delta.rows().setValue(row, field, std::string_view(*v));
        };
        set(F::IDENTSAICSOSN, "S");
        set(F::IDENTRSAIDOP, "S");
        set(F::CDTIPOOPER, "01");
        set(F::CDEMPRESA, "01");
        set(F::CDINSCESTA, kRegistration);
        set(F::CDARVPROD, r.tree);
        set(F::CDPRODUTO, r.product);
        set(F::NMPRODUTO, r.name);
        set(F::CDFISCOPERSN, r.code);
        set(F::CDGRUPOFISC, r.group);
        set(F::IDCSOSNINTEREST, "N");
        set(F::CDCSTIBSCBS, r.cst);
        set(F::CDCLASSTRIB, r.classTrib);
        delta.addChange({DeltaPacket::Op::Insert, -1, int64_t(row)});
    }
    std::string body = R"({"jsonrpc":"2.0","id":1,"method":"SetCSOSN","params":[)";
    body += PacketCodec::encode(delta);
    body += R"(,"",""]})";
    delta = DeltaPacket();
    ServerProcess server({QStringLiteral("--db"), served.url(), QStringLiteral("--quiet"),
                          QStringLiteral("--max-body"), QString::number(body.size() + 65536),
                          QStringLiteral("--call-timeout"), QStringLiteral("3600"),
                          QStringLiteral("--request-timeout"), QStringLiteral("3600"),
                          QStringLiteral("--statement-timeout"), QStringLiteral("3600")});
    httplib::Client client(server.host().toStdString(), server.port());
    client.set_read_timeout(3600, 0);
    client.set_write_timeout(3600, 0);
    const long idleKb = statusKb(server.pid(), "VmRSS:");
    resetPeak(server.pid());
    std::optional<httplib::Result> answer;
    const double ms = timeMs(
        [&] { answer.emplace(client.Post("/FIS41730.rdmCSOSN", body, "application/json")); });
    const long peakKb = statusKb(server.pid(), "VmHWM:");
    if (!*answer || (*answer)->status != 200)
        die(QStringLiteral("SetCSOSN failed: HTTP %1").arg(*answer ? (*answer)->status : -1));
    const PacketCodec::ServerResult result = PacketCodec::decodeRpcResponse((*answer)->body);
    if (!result.ok || countOf(served.store(), "SELECT COUNT(*) FROM HISTCSOSN") != rows)
        die(QStringLiteral("SetCSOSN did not store every row: %1").arg(result.message));
    const double bodyMiB = double(body.size()) / (1 << 20);
    const double growth = (double(peakKb) - double(idleKb)) / 1024;
    std::printf(
        "  SetCSOSN of %d inserts: body %.1f MiB, %.0f ms, server peak %.1f MiB, growth "
        "%.1f MiB (%.2fx the body)\n",
        rows, bodyMiB, ms, double(peakKb) / 1024, growth, growth / bodyMiB);
    const std::string name = "set_" + std::to_string(rows / 1000) + "k_" + engine + "_server_peak";
    target(name.c_str(), growth / bodyMiB, "<=", 3.0, growth / bodyMiB <= 3.0, "x the body");
    std::fflush(stdout);
}

void measure(const QString& postgres, int rows) {
    const bool sqlite = postgres.isEmpty();
    const char* engine = sqlite ? "SQLite" : "PostgreSQL";
    std::printf("%s, %d lines: preparing two databases...\n", engine, rows);
    std::fflush(stdout);
    const QByteArray file = csvOf(rows);

    BenchDatabase direct(postgres, rows);
    addRegistration(direct.store());
    const double directMs = timeMs([&] {
        if (sqlite)
            directSqlite(direct, rows);
        else
            directPostgres(direct, rows);
    });
    if (countOf(direct.store(), "SELECT COUNT(*) FROM HISTCSOSN") != rows)
        die(QStringLiteral("the direct program did not write every history row"));

    BenchDatabase served(postgres, rows);
    addRegistration(served.store());
    const long long before = countOf(served.store(), "SELECT COUNT(*) FROM INCIDCSOSN");
    ServerProcess server({QStringLiteral("--db"), served.url(), QStringLiteral("--quiet"),
                          QStringLiteral("--max-body"),
                          QString::number(size_t(file.size()) * 2 + 65536),
                          QStringLiteral("--call-timeout"), QStringLiteral("3600"),
                          QStringLiteral("--request-timeout"), QStringLiteral("3600"),
                          QStringLiteral("--statement-timeout"), QStringLiteral("3600")});
    std::string body = R"({"jsonrpc":"2.0","id":1,"method":"ImportCSOSN","params":[)";
    PacketCodec::appendJsonString(body, std::string_view(file.constData(), size_t(file.size())));
    body += R"(,"01","T","S","01","S"]})";
    httplib::Client client(server.host().toStdString(), server.port());
    client.set_read_timeout(3600, 0);
    client.set_write_timeout(3600, 0);
    const long idleKb = statusKb(server.pid(), "VmRSS:");
    resetPeak(server.pid());
    std::optional<httplib::Result> answer;
    const double serverMs = timeMs(
        [&] { answer.emplace(client.Post("/FIS41730.rdmCSOSN", body, "application/json")); });
    const long peakKb = statusKb(server.pid(), "VmHWM:");
    if (!*answer || (*answer)->status != 200)
        die(QStringLiteral("the import call failed: HTTP %1")
                .arg(*answer ? (*answer)->status : -1));
    const PacketCodec::ServerResult result = PacketCodec::decodeRpcResponse((*answer)->body);
    if (!result.ok)
        die(QStringLiteral("the import was refused: %1").arg(result.message));
    const ImportReport::Summary summary = ImportReport::Summary::of(*result.data);
    const long long stored = countOf(served.store(), "SELECT COUNT(*) FROM INCIDCSOSN") - before;
    const long long history = countOf(served.store(), "SELECT COUNT(*) FROM HISTCSOSN");
    if (summary.insertions != rows || stored != rows || history != rows)
        die(QStringLiteral("the import stored %1 rows and %2 history rows of %3 (%4)")
                .arg(stored)
                .arg(history)
                .arg(rows)
                .arg(summary.text()));

    const double fileMiB = double(file.size()) / (1 << 20);
    const double peakMiB = double(peakKb) / 1024, idleMiB = double(idleKb) / 1024;
    std::printf("  file %.1f MiB, body %.1f MiB\n", fileMiB, double(body.size()) / (1 << 20));
    std::printf("  direct: %.0f ms (%.0f rows/s)\n", directMs, rows * 1000.0 / directMs);
    std::printf("  server: %.0f ms (%.0f rows/s), %s\n", serverMs, rows * 1000.0 / serverMs,
                summary.text().toUtf8().constData());
    std::printf(
        "  server memory: idle %.1f MiB, peak %.1f MiB (%.2fx the file), growth %.1f MiB "
        "(%.2fx the file)\n",
        idleMiB, peakMiB, peakMiB / fileMiB, peakMiB - idleMiB, (peakMiB - idleMiB) / fileMiB);
    const int k = rows / 1000;
    const double ratio = directMs / serverMs;
    const std::string name = "import_" + std::to_string(k) + "k_" + engine;
    target(name.c_str(), ratio, ">=", 0.8, ratio >= 0.8, "x");
    const std::string memory = "import_" + std::to_string(k) + "k_" + engine + "_server_peak";
    const double growth = (peakMiB - idleMiB) / fileMiB;
    target(memory.c_str(), growth, "<=", 3.0, growth <= 3.0, "x the file");
    std::fflush(stdout);
    measureSet(postgres, rows);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    int rows = 100000;
    QString postgres = qEnvironmentVariable("CSOSN_TEST_PG");
    bool skipSqlite = false;
    const QStringList args = app.arguments();
    for (qsizetype i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == u"--rows")
            rows = args[i + 1].toInt();
        else if (args[i] == u"--pg")
            postgres = args[i + 1];
        else if (args[i] == u"--skip-sqlite")
            skipSqlite = args[i + 1] == u"1";
        else
            die(QStringLiteral("usage: bench_import [--rows N] [--pg URL] [--skip-sqlite 1]"));
    }
    if (rows < 1000)
        die(QStringLiteral("--rows: at least 1000"));
    if (!skipSqlite)
        measure({}, rows);
    if (!postgres.isEmpty() && postgres != u"none")
        measure(postgres, rows);
    else
        std::printf("PostgreSQL: skipped (no --pg and no CSOSN_TEST_PG)\n");
    return 0;
}
