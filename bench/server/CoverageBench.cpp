// GetCoberturaCSOSN of 100,000 products end to end — a real csosn-server process (its
// statements, the packet's encoding, HTTP on loopback) and the client's decoding — against a
// direct program that computes the same five lists in this process through the engine's own
// library (the SQLite library, libpq): the products read once, then one prepared query per
// product and interstate flag for the rule that applies (the most specific level whose window
// holds the date; libpq sends them pipelined), the classification checked against the table read
// once, and the two rule lists with a query each. Rounds alternate the two; the target is the
// median of the rounds' ratios. Both must find the same rows in each list, or the program fails.
//
// Memory: a large report (five registrations of the company, only a "Todos" rule on each flag, so
// that every product of every registration and flag is a finding) read over HTTP without keeping
// it; the server's peak resident size (VmHWM, reset before the call) against its resident size
// before and the answer's size. No goal is set for it: the figure is reported.
//
//   bench_coverage [--products N] [--rounds N] [--pg postgresql://...] [--skip-sqlite 1]
//                  (PostgreSQL default: CSOSN_TEST_PG, if set)
#include "BenchDatabase.h"
#include "BenchMeasure.h"
#include "CallLog.h"
#include "CheckResultServ.h"
#include "CoverageFields.h"
#include "PgConnection.h"
#include "RdmCSOSN.h"
#include "ServerProcess.h"
#include "Store.h"
#include "TNetConnection.h"

#include <httplib.h>
#include <libpq-fe.h>
#include <sqlite3.h>
#include <sys/types.h>
#include <QCoreApplication>
#include <QDate>
#include <QStringList>
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace C = CoverageFields;
using Clock = std::chrono::steady_clock;

const char* const kCompany = "01";
const char* const kRegistration = "110042490114";
const char* const kDay = "2027-01-15";
const char* const kLastEndingDay = "2027-02-14";

// The fiscal group of extra product i: 001 to 010.
std::string groupOf(int i) {
    return QStringLiteral("%1").arg(i % 10 + 1, 3, 10, QLatin1Char('0')).toStdString();
}

// The rules of the measured registration over the extra products (codes 1000000000 + i, group
// i % 10 + 1): Todos on both flags; the groups 001 to 007 on flag N, classified; a product
// rule for every tenth product (flag N), one in ten of them unclassified, one in fifty ending
// within the month; a product-and-group rule for every 50th.
void fillRules(BenchDatabase& bench, int products) {
    Store& store = bench.store();
    store.write([&] {
        store.execute(QStringLiteral(
            "UPDATE PRODUTO SET CDGRUPOFISC = CASE WHEN CAST(CDPRODUTO AS BIGINT) % 10 = 9 THEN "
            "'010' ELSE '00' || CAST(CAST(CDPRODUTO AS BIGINT) % 10 + 1 AS TEXT) END WHERE "
            "CDPRODUTO >= '1000000000'"));
        // The demo's rules of the registration go: the measured ones replace them.
        store.execute(
            QStringLiteral("DELETE FROM ITEMNOTAFISC WHERE NRINCIDCSOSN IN (SELECT NRINCIDCSOSN "
                           "FROM INCIDCSOSN WHERE CDINSCESTA = ?)"),
            {kRegistration});
        store.execute(QStringLiteral("DELETE FROM INCIDCSOSN WHERE CDINSCESTA = ?"),
                      {kRegistration});
        const QString insert = QStringLiteral(
            "INSERT INTO INCIDCSOSN (CDEMPRESA, CDINSCESTA, IDENTSAICSOSN, IDENTRSAIDOP, "
            "CDTIPOOPER, CDPRODUTO, CDGRUPOFISC, IDCSOSNINTEREST, CDFISCOPERSN, DTFIMVIG, "
            "CDCSTIBSCBS, CDCLASSTRIB) VALUES ('01', '110042490114', 'S', 'S', '01', ?, ?, ?, ?, "
            "?, ?, ?)");
        const std::optional<std::string> none;
        const std::string cst = "000", classification = "000001";
        for (const char* flag : {"N", "S"})
            store.execute(insert, {none, none, flag, "102", none, cst, classification});
        for (int g = 1; g <= 7; ++g) {
            const std::string group = "00" + std::to_string(g);
            store.execute(insert, {none, group, "N", "400", none, cst, classification});
        }
        for (int i = 0; i < products; i += 10) {
            const std::string product = BenchDatabase::extraProduct(i).toStdString();
            const bool classified = i % 100 != 10;
            const std::optional<std::string> end =
                i % 500 == 0 ? std::optional<std::string>("2027-01-31") : std::nullopt;
            store.execute(insert,
                          {product, none, "N", "500", end, classified ? SqlArg(cst) : SqlArg(),
                           classified ? SqlArg(classification) : SqlArg()});
            if (i % 50 == 0)
                store.execute(insert, {product, groupOf(i), "N", "103", none, cst, classification});
        }
        return true;
    });
    if (!store.isSqlite())
        store.execDirect(QStringLiteral("ANALYZE"));
}

// A finding as both sides write it: list, flag, product or rule number.
using Findings = std::map<QString, std::set<std::string>>;

Findings findingsOf(const DataPacket& p) {
    Findings f;
    for (size_t r = 0; r < p.rowCount(); ++r)
        f[p.text(r, C::LISTA)].insert(
            p.text(r, C::IDCSOSNINTEREST).toStdString() + ' ' +
            (p.text(r, C::LISTA) == C::kUnreachable || p.text(r, C::LISTA) == C::kEnding
                 ? p.text(r, C::NRINCIDCSOSN)
                 : p.text(r, C::CDPRODUTO))
                .toStdString());
    return f;
}

// The direct program's statements, in ? form (numbered for libpq).
const char* const kProductsSql =
    "SELECT CDPRODUTO, CDARVPROD, NMPRODUTO, COALESCE(CDGRUPOFISC, '') FROM PRODUTO WHERE "
    "IDPRODCOMISS IS NULL ORDER BY CDARVPROD";
// The rule that applies to one product and flag: its level (1 produto e grupo ... 4 todos),
// number, CSOSN, last day, classification. Parameters: company, registration, direction twice,
// operation type, flag, product, group, date twice.
const char* const kApplyingSql =
    "SELECT CASE WHEN I.CDPRODUTO IS NOT NULL AND I.CDGRUPOFISC IS NOT NULL THEN 1 WHEN "
    "I.CDPRODUTO IS NOT NULL THEN 2 WHEN I.CDGRUPOFISC IS NOT NULL THEN 3 ELSE 4 END AS NIVEL, "
    "I.NRINCIDCSOSN, I.CDFISCOPERSN, I.DTFIMVIG, I.CDCLASSTRIB FROM INCIDCSOSN I WHERE "
    "I.CDEMPRESA = ? AND I.CDINSCESTA = ? AND I.IDENTSAICSOSN = ? AND I.IDENTRSAIDOP = ? AND "
    "I.CDTIPOOPER = ? AND I.IDCSOSNINTEREST = ? AND COALESCE(I.CDPRODUTO, '') IN (?, '') AND "
    "COALESCE(I.CDGRUPOFISC, '') IN (?, '') AND (I.DTINIVIG IS NULL OR I.DTINIVIG <= ?) AND "
    "(I.DTFIMVIG IS NULL OR I.DTFIMVIG >= ?) ORDER BY 1 LIMIT 1";
const char* const kClassSql =
    "SELECT CDCLASSTRIB FROM CLASSTRIB WHERE DTINIVIG <= ? AND (DTFIMVIG IS NULL OR DTFIMVIG >= "
    "?)";
const char* const kUnreachableSql =
    "SELECT I.IDCSOSNINTEREST, I.NRINCIDCSOSN FROM INCIDCSOSN I LEFT JOIN PRODUTO P ON "
    "(P.CDPRODUTO = I.CDPRODUTO) WHERE I.CDEMPRESA = ? AND I.CDINSCESTA = ? AND "
    "I.IDENTSAICSOSN = ? AND I.IDENTRSAIDOP = ? AND I.CDTIPOOPER = ? AND (I.DTFIMVIG IS NULL OR "
    "I.DTFIMVIG >= ?) AND (P.IDPRODCOMISS IS NOT NULL OR (I.CDPRODUTO IS NOT NULL AND "
    "I.CDGRUPOFISC IS NOT NULL AND COALESCE(P.CDGRUPOFISC, '') <> I.CDGRUPOFISC) OR "
    "(I.CDPRODUTO IS NULL AND I.CDGRUPOFISC IS NOT NULL AND NOT EXISTS (SELECT 1 FROM PRODUTO Q "
    "WHERE Q.CDGRUPOFISC = I.CDGRUPOFISC AND Q.IDPRODCOMISS IS NULL)))";
const char* const kEndingSql =
    "SELECT I.IDCSOSNINTEREST, I.NRINCIDCSOSN FROM INCIDCSOSN I WHERE I.CDEMPRESA = ? AND "
    "I.CDINSCESTA = ? AND I.IDENTSAICSOSN = ? AND I.IDENTRSAIDOP = ? AND I.CDTIPOOPER = ? AND "
    "I.DTFIMVIG >= ? AND I.DTFIMVIG <= ?";

// One row of a statement as texts (null: none), copied out.
using Row = std::vector<std::optional<std::string>>;

// The engine's own library behind one interface: prepare once, run with text parameters.
class Direct {
public:
    virtual ~Direct() = default;
    virtual void run(int statement, const std::vector<const char*>& params,
                     const std::function<void(const Row&)>& onRow) = 0;
    // The statement once per parameter list, onRow(i, row) for each row of the i-th run.
    virtual void runEach(int statement, const std::vector<std::vector<const char*>>& params,
                         const std::function<void(size_t, const Row&)>& onRow) {
        for (size_t i = 0; i < params.size(); ++i)
            run(statement, params[i], [&](const Row& row) { onRow(i, row); });
    }
};

const char* const kStatements[] = {kProductsSql, kApplyingSql, kClassSql, kUnreachableSql,
                                   kEndingSql};

class DirectSqlite : public Direct {
public:
    explicit DirectSqlite(const QString& path) {
        if (sqlite3_open_v2(path.toUtf8().constData(), &db_,
                            SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK)
            die(QStringLiteral("cannot open the database"));
        for (const char* sql : kStatements) {
            sqlite3_stmt* s = nullptr;
            if (sqlite3_prepare_v2(db_, sql, -1, &s, nullptr) != SQLITE_OK)
                die(QString::fromUtf8(sqlite3_errmsg(db_)));
            statements_.push_back(s);
        }
    }
    ~DirectSqlite() override {
        for (sqlite3_stmt* s : statements_) sqlite3_finalize(s);
        sqlite3_close(db_);
    }
    void run(int statement, const std::vector<const char*>& params,
             const std::function<void(const Row&)>& onRow) override {
        sqlite3_stmt* s = statements_[size_t(statement)];
        sqlite3_reset(s);
        for (size_t i = 0; i < params.size(); ++i)
            sqlite3_bind_text(s, int(i + 1), params[i], -1, SQLITE_STATIC);
        Row row;
        while (sqlite3_step(s) == SQLITE_ROW) {
            row.assign(size_t(sqlite3_column_count(s)), std::nullopt);
            for (int c = 0; c < sqlite3_column_count(s); ++c)
                if (sqlite3_column_type(s, c) != SQLITE_NULL)
                    row[size_t(c)] =
                        std::string(reinterpret_cast<const char*>(sqlite3_column_text(s, c)),
                                    size_t(sqlite3_column_bytes(s, c)));
            onRow(row);
        }
    }

private:
    sqlite3* db_ = nullptr;
    std::vector<sqlite3_stmt*> statements_;
};

class DirectPostgres : public Direct {
public:
    explicit DirectPostgres(const BenchDatabase& bench) {
        connection_ =
            bench.connectLibpq("s0", PgConnection::numbered(QString::fromLatin1(kStatements[0])));
        // The query per item at its best: after five runs PostgreSQL plans a prepared
        // statement for any parameters, and that generic plan takes a bitmap scan of the
        // exclusion constraint's GiST index (about 5 ms a run) over the key's B-tree (0.07 ms).
        PQclear(PQexec(connection_, "SET enable_bitmapscan = off"));
        for (size_t i = 1; i < std::size(kStatements); ++i) {
            const std::string name = "s" + std::to_string(i);
            PGresult* r = PQprepare(
                connection_, name.c_str(),
                PgConnection::numbered(QString::fromLatin1(kStatements[i])).c_str(), 0, nullptr);
            if (PQresultStatus(r) != PGRES_COMMAND_OK)
                die(QString::fromUtf8(PQresultErrorMessage(r)));
            PQclear(r);
        }
    }
    ~DirectPostgres() override { PQfinish(connection_); }
    // Pipelined: a chunk of runs is sent before their results are read, so that the runs do not
    // each wait for a round trip (the strongest form of a query per item); chunks stay small
    // enough that neither side's socket buffer fills while the other is still writing.
    void runEach(int statement, const std::vector<std::vector<const char*>>& params,
                 const std::function<void(size_t, const Row&)>& onRow) override {
        const std::string name = "s" + std::to_string(statement);
        if (!PQenterPipelineMode(connection_))
            die(QString::fromUtf8(PQerrorMessage(connection_)));
        constexpr size_t kChunk = 256;
        Row row;
        for (size_t first = 0; first < params.size(); first += kChunk) {
            const size_t end = std::min(params.size(), first + kChunk);
            for (size_t i = first; i < end; ++i)
                if (!PQsendQueryPrepared(connection_, name.c_str(), int(params[i].size()),
                                         params[i].data(), nullptr, nullptr, 0))
                    die(QString::fromUtf8(PQerrorMessage(connection_)));
            if (!PQpipelineSync(connection_))
                die(QString::fromUtf8(PQerrorMessage(connection_)));
            for (size_t i = first; i < end; ++i) {
                while (PGresult* r = PQgetResult(connection_)) {
                    if (PQresultStatus(r) != PGRES_TUPLES_OK)
                        die(QString::fromUtf8(PQresultErrorMessage(r)));
                    for (int t = 0; t < PQntuples(r); ++t) {
                        row.assign(size_t(PQnfields(r)), std::nullopt);
                        for (int c = 0; c < PQnfields(r); ++c)
                            if (!PQgetisnull(r, t, c))
                                row[size_t(c)] =
                                    std::string(PQgetvalue(r, t, c), size_t(PQgetlength(r, t, c)));
                        onRow(i, row);
                    }
                    PQclear(r);
                }
            }
            PGresult* sync = PQgetResult(connection_);
            if (!sync || PQresultStatus(sync) != PGRES_PIPELINE_SYNC)
                die(QStringLiteral("the pipeline lost its step"));
            PQclear(sync);
        }
        if (!PQexitPipelineMode(connection_))
            die(QString::fromUtf8(PQerrorMessage(connection_)));
    }
    void run(int statement, const std::vector<const char*>& params,
             const std::function<void(const Row&)>& onRow) override {
        const std::string name = "s" + std::to_string(statement);
        PGresult* r = PQexecPrepared(connection_, name.c_str(), int(params.size()), params.data(),
                                     nullptr, nullptr, 0);
        if (PQresultStatus(r) != PGRES_TUPLES_OK)
            die(QString::fromUtf8(PQresultErrorMessage(r)));
        Row row;
        for (int t = 0; t < PQntuples(r); ++t) {
            row.assign(size_t(PQnfields(r)), std::nullopt);
            for (int c = 0; c < PQnfields(r); ++c)
                if (!PQgetisnull(r, t, c))
                    row[size_t(c)] = std::string(PQgetvalue(r, t, c), size_t(PQgetlength(r, t, c)));
            onRow(row);
        }
        PQclear(r);
    }

private:
    PGconn* connection_ = nullptr;
};

// The five lists computed by the direct program, as findings.
Findings directCoverage(Direct& direct) {
    Findings f;
    std::vector<Row> products;
    direct.run(0, {}, [&](const Row& row) { products.push_back(row); });
    std::set<std::string> classes;
    direct.run(2, {kDay, kDay}, [&](const Row& row) { classes.insert(*row[0]); });
    const bool classified = QDate::fromString(QString::fromLatin1(kDay), Qt::ISODate) >=
                            C::classificationRequiredFrom();
    const char* const flags[] = {"N", "S"};
    std::vector<std::vector<const char*>> items;
    for (const char* flag : flags)
        for (const Row& p : products)
            items.push_back({kCompany, kRegistration, "S", "S", "01", flag, p[0]->c_str(),
                             p[3]->c_str(), kDay, kDay});
    std::vector<std::optional<Row>> applying(items.size());
    direct.runEach(1, items, [&](size_t i, const Row& row) { applying[i] = row; });
    for (size_t i = 0; i < items.size(); ++i) {
        const std::string key = std::string(items[i][5]) + ' ' + items[i][6];
        if (!applying[i]) {
            f[C::kUncovered].insert(key);
            continue;
        }
        const Row& rule = *applying[i];
        if (*rule[0] == "4")
            f[C::kOnlyTodos].insert(key);
        if (classified && (!rule[4] || !classes.count(*rule[4])))
            f[C::kUnclassified].insert(key);
    }
    direct.run(3, {kCompany, kRegistration, "S", "S", "01", kDay},
               [&](const Row& row) { f[C::kUnreachable].insert(*row[0] + ' ' + *row[1]); });
    direct.run(4, {kCompany, kRegistration, "S", "S", "01", kDay, kLastEndingDay},
               [&](const Row& row) { f[C::kEnding].insert(*row[0] + ' ' + *row[1]); });
    return f;
}

// The report of every registration of company 01 posted over HTTP/1.1 and read as it arrives
// without keeping it: its size and first bytes.
struct Posted {
    size_t bytes = 0;
    std::string head;  // the first bytes, for a failure's message
};

Posted postReport(int port) {
    httplib::Client client("127.0.0.1", port);
    client.set_read_timeout(600, 0);
    httplib::Request request;
    request.method = "POST";
    request.path = "/FIS41730.rdmCSOSN";
    request.body = std::string(R"({"jsonrpc":"2.0","id":1,"method":")") +
                   RdmCSOSN::kGetCoberturaCSOSN.name.toStdString() +
                   R"(","params":["01","T","S","01","2027-01-15"]})";
    request.headers.emplace("Content-Type", "application/json");
    Posted posted;
    request.content_receiver = [&](const char* data, size_t n, uint64_t, uint64_t) {
        if (posted.head.size() < 300)
            posted.head.append(data, std::min(n, 300 - posted.head.size()));
        posted.bytes += n;
        return true;
    };
    const httplib::Result result = client.send(request);
    if (!result || result->status != 200)
        die(QStringLiteral("the large report failed: %1")
                .arg(result ? QString::number(result->status)
                            : QString::fromStdString(httplib::to_string(result.error()))));
    if (posted.head.find("\"ok\":true") == std::string::npos)
        die(QStringLiteral("the large report was refused: %1")
                .arg(QString::fromStdString(posted.head)));
    return posted;
}

// Company 01 with five registrations and only a "Todos" rule on each flag of each of them: every
// product of every registration and flag is listed as reached only through "Todos".
void fillLargeReport(BenchDatabase& bench) {
    Store& store = bench.store();
    store.write([&] {
        for (const char* registration : {"110042490330", "110042490440"})
            store.execute(QStringLiteral("INSERT INTO INSCRESTAD (CDEMPRESA, CDINSCESTA, "
                                         "NRINSJURIEST, NMREPRINSEST, SGESTADO, IDTPIJURIEST) "
                                         "VALUES ('01', ?, '12345678000195', 'Filial', 'SP', "
                                         "'J')"),
                          {registration});
        store.execute(QStringLiteral(
            "DELETE FROM ITEMNOTAFISC WHERE NRINCIDCSOSN IN (SELECT NRINCIDCSOSN FROM INCIDCSOSN "
            "WHERE CDEMPRESA = '01')"));
        store.execute(QStringLiteral("DELETE FROM INCIDCSOSN WHERE CDEMPRESA = '01'"));
        std::vector<std::string> registrations;
        store.select(QStringLiteral("SELECT CDINSCESTA FROM INSCRESTAD WHERE CDEMPRESA = '01'"), {},
                     [&](const SqlRow& row) { registrations.emplace_back(*row.value(0)); });
        for (const std::string& registration : registrations)
            for (const char* flag : {"N", "S"})
                store.execute(QStringLiteral("INSERT INTO INCIDCSOSN (CDEMPRESA, CDINSCESTA, "
                                             "IDENTSAICSOSN, IDENTRSAIDOP, CDTIPOOPER, "
                                             "IDCSOSNINTEREST, CDFISCOPERSN, CDCSTIBSCBS, "
                                             "CDCLASSTRIB) VALUES ('01', ?, 'S', 'S', '01', ?, "
                                             "'102', '000', '000001')"),
                              {registration, flag});
        return true;
    });
    if (!store.isSqlite())
        store.execDirect(QStringLiteral("ANALYZE"));
}

// The server's peak memory while it answers the large report.
void measureMemory(BenchDatabase& bench, const char* engine) {
    fillLargeReport(bench);
    bench.store().closeThreadConnection();
    ServerProcess server({QStringLiteral("--db"), bench.url(), QStringLiteral("--quiet"),
                          QStringLiteral("--call-timeout"), QStringLiteral("600"),
                          QStringLiteral("--write-timeout"), QStringLiteral("600")});
    postReport(server.port());                                    // warm: connections, pages, plans
    std::this_thread::sleep_for(std::chrono::milliseconds(500));  // the worker's memory freed
    const long resident = statusKb(server.pid(), "VmRSS:");
    resetPeak(server.pid());
    const auto start = Clock::now();
    const Posted posted = postReport(server.port());
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    const long peak = statusKb(server.pid(), "VmHWM:");
    std::printf(
        "%s, large report (5 registrations, only Todos): answer %.1f MiB in %.0f ms; "
        "server resident %.1f MiB before, peak %.1f MiB (+%.1f MiB)\n",
        engine, double(posted.bytes) / (1 << 20), ms, resident / 1024.0, peak / 1024.0,
        (peak - resident) / 1024.0);
}

void measure(const QString& postgres, int products, int rounds) {
    const bool sqlite = postgres.isEmpty();
    const char* engine = sqlite ? "SQLite" : "PostgreSQL";
    std::printf("%s, %d products: preparing...\n", engine, products);
    std::fflush(stdout);
    BenchDatabase bench(postgres, products);
    fillRules(bench, products);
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
    const std::vector<TNetConnection::Arg> args = {
        QString::fromLatin1(kCompany), QString::fromLatin1(kRegistration), QStringLiteral("S"),
        QStringLiteral("01"), QString::fromLatin1(kDay)};
    DataPacket answer;
    auto endToEnd = [&] {
        answer =
            CheckResultServ(net.AppServer().Call(RdmCSOSN::kGetCoberturaCSOSN.name, args), true, 0);
    };
    std::unique_ptr<Direct> direct;
    if (sqlite)
        direct = std::make_unique<DirectSqlite>(bench.parsed().path());
    else
        direct = std::make_unique<DirectPostgres>(bench);
    Findings directFindings;
    auto directRun = [&] { directFindings = directCoverage(*direct); };

    directRun();  // warm both: caches, the server's connection and plans
    endToEnd();
    const Findings served = findingsOf(answer);
    for (const QString& list : C::lists())
        if (served.count(list) ? served.at(list) != directFindings[list]
                               : !directFindings[list].empty())
            die(QStringLiteral("%1: list %2 differs: the server found %3 rows, the direct "
                               "program %4")
                    .arg(QString::fromLatin1(engine), list)
                    .arg(served.count(list) ? served.at(list).size() : 0)
                    .arg(directFindings[list].size()));
    std::vector<double> directs, calls, ratios;
    for (int i = 0; i < rounds; ++i) {
        const double d = timeMs(directRun);
        const double e = timeMs(endToEnd);
        directs.push_back(d);
        calls.push_back(e);
        ratios.push_back(e / d);
    }
    std::printf("%s, %d products, %zu findings (", engine, products, answer.rowCount());
    for (const QString& list : C::lists())
        std::printf("%s %zu%s", list.toUtf8().constData(),
                    served.count(list) ? served.at(list).size() : 0,
                    list == C::lists().last() ? "" : ", ");
    std::printf("), %d rounds:\n", rounds);
    std::printf("  direct program (%s, a prepared query per product and flag): median %8.1f ms\n",
                sqlite ? "SQLite library" : "libpq", median(directs));
    std::printf("  GetCoberturaCSOSN end to end, decoded:                      median %8.1f ms\n",
                median(calls));
    const double ratio = median(ratios);
    std::printf("target coverage_%dk_%s: %.2f (goal <= 1.0) %s\n", products / 1000, engine, ratio,
                ratio <= 1.0 ? "met" : "MISSED");
    net.Disconnect();
    server.stop();
    measureMemory(bench, engine);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    CallLog::setQuiet(true);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);  // each figure as it comes, also into a file
    int products = 100000;
    int rounds = 3;
    bool sqlite = true;
    QString postgres = qEnvironmentVariable("CSOSN_TEST_PG");
    for (int i = 1; i + 1 < argc; i += 2) {
        const QString option = QString::fromLocal8Bit(argv[i]);
        const QString value = QString::fromLocal8Bit(argv[i + 1]);
        if (option == u"--products")
            products = std::max(10, value.toInt());
        else if (option == u"--rounds")
            rounds = std::max(1, value.toInt());
        else if (option == u"--pg")
            postgres = value;
        else if (option == u"--skip-sqlite")
            sqlite = value.toInt() == 0;
    }
    if (sqlite)
        measure(QString(), products, rounds);
    if (!postgres.isEmpty())
        measure(postgres, products, rounds);
    else
        std::printf("PostgreSQL: not measured (give --pg URL or set CSOSN_TEST_PG)\n");
    return 0;
}
