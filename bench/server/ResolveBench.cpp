// Which rule applies, for many items at once: 10,000 items resolved in one ResolveCSOSN call
// end to end (a real csosn-server process, HTTP on loopback, the items encoded and the answer
// decoded by the host's own connection) against a direct program: one prepared query per item
// with the same precedence, run in this process through the engine's own library (the SQLite
// library with the server's open flags and pragmas, inside one read transaction; libpq, one
// round trip per item), every candidate copied out and the answer rows built as the server
// builds them. Both answers are compared row by row before anything is timed. Rounds alternate
// the two; the target is the median of the rounds' ratios.
//
// The store: the demo data, 5,000 more products in ten fiscal groups, 100,000 product rules
// (ten registrations, both interstate flags, most naming the product's group), and for each
// registration and flag a rule of every group and a "Todos" rule in two windows (until
// 31/12/2026, and from 01/01/2027). The items: a shop's day of invoices, two registrations,
// 1,000 products, 85% not interstate, dates from 15/12/2026 to 15/02/2027 (seeded); and, for
// reference only, 10,000 items whose keys are all distinct.
//
// Parts: resolve (below); a coverage part goes beside it, on the same stores.
//
//   bench_resolve [--rounds N] [--pg postgresql://...] [--skip-sqlite 1]
//                 (PostgreSQL default: CSOSN_TEST_PG, if set)
#include "BenchDatabase.h"
#include "BenchMeasure.h"
#include "CallLog.h"
#include "CheckResultServ.h"
#include "ResolveFields.h"
#include "ServerProcess.h"
#include "Store.h"
#include "TNetConnection.h"
#include "ValiditySchema.h"

#include <libpq-fe.h>
#include <sqlite3.h>
#include <QCoreApplication>
#include <QDate>
#include <QStringList>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
namespace R = ResolveFields;

constexpr int kProducts = 5000;
constexpr int kRules = 100000;
constexpr int kItems = 10000;

QString registration(int r) {
    return QStringLiteral("5000") + QString::number(100000 + r);
}

struct Item {
    std::string registration, product, interstate, date;
};

// A shop's invoices: few registrations and products, repeated; or every key distinct.
std::vector<Item> makeItems(bool distinct) {
    std::mt19937 random(2027);
    const QDate first(2026, 12, 15);
    std::vector<Item> items;
    std::set<std::tuple<int, int, bool>> keys;
    while (int(items.size()) < kItems) {
        const int r = distinct ? int(random() % 10) : int(random() % 2);
        const int p = distinct ? int(random() % kProducts) : int(random() % 1000);
        const bool interstate = random() % 100 < 15;
        if (distinct && !keys.insert({r, p, interstate}).second)
            continue;
        items.push_back({registration(r).toStdString(),
                         BenchDatabase::extraProduct(p).toStdString(), interstate ? "S" : "N",
                         first.addDays(int(random() % 63)).toString(Qt::ISODate).toStdString()});
    }
    return items;
}

DataPacket packetOf(const std::vector<Item>& items) {
    DataPacket p(R::itemFields());
    for (const Item& i : items) {
        const size_t r = p.appendRow();
        const std::string_view values[] = {"01",      i.registration, "S",   "01",
                                           i.product, i.interstate,   i.date};
        for (int f = 0; f < 7; ++f) p.setValue(r, f, values[f]);
    }
    return p;
}

// The rows both sides are compared on: item, situation, level, number, CSOSN, reason.
using Rows = std::vector<std::string>;

Rows rowsOf(const DataPacket& answer) {
    Rows rows;
    rows.reserve(answer.rowCount());
    for (size_t r = 0; r < answer.rowCount(); ++r) {
        std::string row;
        for (int f :
             {R::ITEM, R::SITUACAO, R::NIVEL, R::NRINCIDCSOSN, R::CDFISCOPERSN, R::MOTIVO}) {
            row += answer.value(r, f);
            row += '|';
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

// The direct program's query for one item: the rules of its four levels, each one search of
// the key's index with the whole key (on PostgreSQL with the key's hash too, as the server's
// query: there the planner otherwise takes the exclusion constraint's index for a search on the
// key's columns, milliseconds each), scored, with their windows; the product's group read by
// the same statement. Parameters: company, direction, operation type, registration, product,
// interstate flag.
std::string directSql(bool sqlite) {
    // PostgreSQL: typed, for the hash of the key; SQLite: bare, a cast would keep the search
    // off the key's index.
    auto param = [&](int n) {
        return sqlite ? QStringLiteral("?%1").arg(n)
                      : QStringLiteral("CAST($%1 AS VARCHAR(20))").arg(n);
    };
    const QString product = param(5), none = QStringLiteral("''");
    const QString group =
        QStringLiteral("COALESCE((SELECT p.CDGRUPOFISC FROM PRODUTO p WHERE p.CDPRODUTO = %1), '')")
            .arg(product);
    auto level = [&](int number, const QString& ofProduct, const QString& ofGroup) {
        const QStringList columns = ValiditySchema::keyColumns(QStringLiteral("a"));
        const QStringList searched{param(1), param(2),  param(2), param(3),
                                   param(4), ofProduct, ofGroup,  param(6)};
        QStringList match;
        if (!sqlite)
            match << ValiditySchema::keyHash(columns) + QStringLiteral(" = ") +
                         ValiditySchema::keyHash(searched);
        for (qsizetype c = 0; c < columns.size(); ++c)
            match << columns[c] + QStringLiteral(" = ") + searched[c];
        if (ofGroup != none)
            match << group + QStringLiteral(" <> ''");
        return QStringLiteral(
                   "SELECT %1, CAST(a.NRINCIDCSOSN AS VARCHAR(20)), a.CDFISCOPERSN, "
                   "a.CDCSTIBSCBS, a.CDCLASSTRIB, a.CDPRODUTO, a.CDGRUPOFISC, "
                   "CAST(a.DTINIVIG AS VARCHAR(10)), CAST(a.DTFIMVIG AS VARCHAR(10)), "
                   "COALESCE(CAST(a.DTINIVIG AS VARCHAR(10)), '') FROM INCIDCSOSN a WHERE %2")
            .arg(number)
            .arg(match.join(QStringLiteral(" AND ")));
    };
    return QStringLiteral("%1 UNION ALL %2 UNION ALL %3 UNION ALL %4 ORDER BY 1, 10")
        .arg(level(1, product, group), level(2, product, none), level(3, none, group),
             level(4, none, none))
        .toStdString();
}

struct Candidate {
    int level;
    std::string number, csosn, cst, classification, product, group, start, end;
};

const char* const kLevels[] = {"", "produto e grupo", "produto", "grupo fiscal", "todos"};

std::string shownDate(const std::string& iso) {
    return iso.substr(8, 2) + '/' + iso.substr(5, 2) + '/' + iso.substr(0, 4);
}

// The answer rows of one item from its candidates (in level and window order), as the server
// writes them.
void answerItem(size_t item, const std::string& date, const std::vector<Candidate>& candidates,
                Rows& out) {
    auto holds = [&](const Candidate& c) {
        return (c.start.empty() || c.start <= date) && (c.end.empty() || date <= c.end);
    };
    const Candidate* winner = nullptr;
    for (const Candidate& c : candidates)
        if (holds(c)) {
            winner = &c;
            break;
        }
    const std::string n = std::to_string(item);
    if (winner)
        out.push_back(n + "|A|" + kLevels[winner->level] + '|' + winner->number + '|' +
                      winner->csosn + "||");
    else
        out.push_back(n + "|N||||nenhuma regra|");
    for (const Candidate& c : candidates) {
        if (&c == winner)
            continue;
        const std::string why = holds(c) ? "perde para a CSOSN nº " + winner->number + " (" +
                                               kLevels[winner->level] + ')'
                                         : "fora da vigência em " + shownDate(date);
        out.push_back(n + "|P|" + kLevels[c.level] + '|' + c.number + '|' + c.csosn + '|' + why +
                      '|');
    }
}

std::string text(const unsigned char* value) {
    return value ? std::string(reinterpret_cast<const char*>(value)) : std::string();
}

Rows directSqlite(sqlite3* db, sqlite3_stmt* statement, const std::vector<Item>& items) {
    Rows out;
    std::vector<Candidate> candidates;
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    for (size_t i = 0; i < items.size(); ++i) {
        const Item& item = items[i];
        const std::string_view values[] = {
            "01", "S", "01", item.registration, item.product, item.interstate};
        for (int p = 0; p < 6; ++p)
            sqlite3_bind_text(statement, p + 1, values[p].data(), int(values[p].size()),
                              SQLITE_STATIC);
        candidates.clear();
        while (sqlite3_step(statement) == SQLITE_ROW)
            candidates.push_back(
                {sqlite3_column_int(statement, 0), text(sqlite3_column_text(statement, 1)),
                 text(sqlite3_column_text(statement, 2)), text(sqlite3_column_text(statement, 3)),
                 text(sqlite3_column_text(statement, 4)), text(sqlite3_column_text(statement, 5)),
                 text(sqlite3_column_text(statement, 6)), text(sqlite3_column_text(statement, 7)),
                 text(sqlite3_column_text(statement, 8))});
        sqlite3_reset(statement);
        answerItem(i + 1, item.date, candidates, out);
    }
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    return out;
}

Rows directPostgres(PGconn* connection, const std::vector<Item>& items) {
    Rows out;
    std::vector<Candidate> candidates;
    for (size_t i = 0; i < items.size(); ++i) {
        const Item& item = items[i];
        const char* values[] = {"01",
                                "S",
                                "01",
                                item.registration.c_str(),
                                item.product.c_str(),
                                item.interstate.c_str()};
        PGresult* r = PQexecPrepared(connection, "resolve", 6, values, nullptr, nullptr, 0);
        if (PQresultStatus(r) != PGRES_TUPLES_OK)
            die(QString::fromUtf8(PQresultErrorMessage(r)));
        candidates.clear();
        auto cell = [&](int row, int column) {
            return std::string(PQgetvalue(r, row, column), size_t(PQgetlength(r, row, column)));
        };
        for (int row = 0; row < PQntuples(r); ++row)
            candidates.push_back({std::atoi(PQgetvalue(r, row, 0)), cell(row, 1), cell(row, 2),
                                  cell(row, 3), cell(row, 4), cell(row, 5), cell(row, 6),
                                  cell(row, 7), cell(row, 8)});
        PQclear(r);
        answerItem(i + 1, item.date, candidates, out);
    }
    return out;
}

// The rules besides the product rules: every group's and "Todos" in two windows, for each
// registration and interstate flag; the extra products get the groups their rules name.
void addRules(BenchDatabase& bench) {
    Store& store = bench.store();
    store.write([&] {
        store.execute(bench.isSqlite()
                          ? QStringLiteral("UPDATE PRODUTO SET CDGRUPOFISC = printf('%03d', "
                                           "(CAST(CDPRODUTO AS INTEGER) - 1000000000) % 10 + 1) "
                                           "WHERE CDPRODUTO >= '1000000000'")
                          : QStringLiteral("UPDATE PRODUTO SET CDGRUPOFISC = LPAD(CAST((CAST("
                                           "CDPRODUTO AS BIGINT) - 1000000000) % 10 + 1 AS TEXT), "
                                           "3, '0') WHERE CDPRODUTO >= '1000000000'"));
        const QString insert = QStringLiteral(
            "INSERT INTO INCIDCSOSN (CDEMPRESA, CDINSCESTA, IDENTSAICSOSN, IDENTRSAIDOP, "
            "CDTIPOOPER, CDPRODUTO, CDGRUPOFISC, IDCSOSNINTEREST, CDFISCOPERSN, DTINIVIG, "
            "DTFIMVIG) VALUES ('01', ?, 'S', 'S', '01', NULL, ?, ?, ?, ?, ?)");
        for (int r = 0; r < 10; ++r)
            for (const char* flag : {"N", "S"}) {
                const std::string reg = registration(r).toStdString();
                store.execute(insert, {reg, std::nullopt, flag, "101", std::nullopt, "2026-12-31"});
                store.execute(insert, {reg, std::nullopt, flag, "102", "2027-01-01", std::nullopt});
                for (int g = 1; g <= 10; ++g) {
                    const std::string group =
                        QStringLiteral("%1").arg(g, 3, 10, QLatin1Char('0')).toStdString();
                    store.execute(insert, {reg, group, flag, "400", std::nullopt, std::nullopt});
                }
            }
        return true;
    });
    if (!bench.isSqlite())
        store.execDirect(QStringLiteral("ANALYZE"));
}

void measure(const QString& postgres, int rounds) {
    const bool sqlite = postgres.isEmpty();
    const char* engine = sqlite ? "SQLite" : "PostgreSQL";
    std::printf("%s: preparing %d rules...\n", engine, kRules);
    std::fflush(stdout);
    const auto started = Clock::now();
    BenchDatabase bench(postgres, kProducts);
    std::printf("  demo data and %d products: %.1f s\n", kProducts,
                std::chrono::duration<double>(Clock::now() - started).count());
    std::fflush(stdout);
    bench.fillAssignments(kRules);
    std::printf("  product rules: %.1f s\n",
                std::chrono::duration<double>(Clock::now() - started).count());
    std::fflush(stdout);
    addRules(bench);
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

    sqlite3* db = nullptr;
    sqlite3_stmt* statement = nullptr;
    PGconn* pg = nullptr;
    if (sqlite) {
        // As the server opens its file: read and write, created if missing, foreign keys on,
        // WAL, every commit to the disk.
        if (sqlite3_open_v2(bench.parsed().path().toUtf8().constData(), &db,
                            SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK)
            die(QStringLiteral("cannot open the database"));
        for (const char* pragma :
             {"PRAGMA foreign_keys = ON", "PRAGMA journal_mode = WAL", "PRAGMA synchronous = FULL"})
            sqlite3_exec(db, pragma, nullptr, nullptr, nullptr);
        if (sqlite3_prepare_v2(db, directSql(true).c_str(), -1, &statement, nullptr) != SQLITE_OK)
            die(QString::fromUtf8(sqlite3_errmsg(db)));
    } else {
        pg = bench.connectLibpq("resolve", directSql(false));
    }

    for (const bool distinct : {false, true}) {
        const std::vector<Item> items = makeItems(distinct);
        std::set<std::string> keys;
        for (const Item& i : items) keys.insert(i.registration + i.product + i.interstate);
        const DataPacket packet = packetOf(items);
        Rows fromServer, direct;
        auto call = [&] {
            fromServer = rowsOf(CheckResultServ(
                net.AppServer().Call(QStringLiteral("ResolveCSOSN"), {packet}), true, 0));
        };
        auto run = [&] {
            direct = sqlite ? directSqlite(db, statement, items) : directPostgres(pg, items);
        };
        // Warm both, and check that they answer alike.
        call();
        run();
        if (fromServer != direct) {
            size_t r = 0;
            while (r < fromServer.size() && r < direct.size() && fromServer[r] == direct[r]) ++r;
            die(QStringLiteral("the answers differ at row %1: server \"%2\", direct \"%3\"")
                    .arg(r)
                    .arg(QString::fromStdString(r < fromServer.size() ? fromServer[r] : "-"),
                         QString::fromStdString(r < direct.size() ? direct[r] : "-")));
        }
        size_t applies = 0;
        for (const std::string& row : direct) applies += row.find("|A|") != std::string::npos;
        std::vector<double> servers, directs, ratios;
        for (int i = 0; i < rounds; ++i) {
            const double d = timeMs(run);
            const double s = timeMs(call);
            directs.push_back(d);
            servers.push_back(s);
            ratios.push_back(s / d);
        }
        const double ratio = median(ratios);
        std::printf(
            "%s, %d items (%zu distinct keys), %zu answer rows, %zu items with a rule, "
            "%d rounds:\n",
            engine, kItems, keys.size(), direct.size(), applies, rounds);
        std::printf("  direct (%s, one prepared query per item): median %8.1f ms\n",
                    sqlite ? "SQLite library" : "libpq", median(directs));
        std::printf("  ResolveCSOSN end to end, one call:           median %8.1f ms\n",
                    median(servers));
        if (distinct)
            std::printf("  for reference, every key distinct: %.2fx direct\n", ratio);
        else
            std::printf("target resolve_10k_%s: %.2f (goal <= 1.0) %s\n", engine, ratio,
                        ratio <= 1.0 ? "met" : "MISSED");
        std::fflush(stdout);
    }
    if (statement)
        sqlite3_finalize(statement);
    if (db)
        sqlite3_close(db);
    if (pg)
        PQfinish(pg);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    CallLog::setQuiet(true);
    int rounds = 5;
    bool sqlite = true;
    QString postgres = qEnvironmentVariable("CSOSN_TEST_PG");
    for (int i = 1; i + 1 < argc; i += 2) {
        const QString option = QString::fromLocal8Bit(argv[i]);
        const QString value = QString::fromLocal8Bit(argv[i + 1]);
        if (option == u"--rounds")
            rounds = std::max(1, value.toInt());
        else if (option == u"--pg")
            postgres = value;
        else if (option == u"--skip-sqlite")
            sqlite = value.toInt() == 0;
    }
    if (sqlite)
        measure(QString(), rounds);
    if (!postgres.isEmpty())
        measure(postgres, rounds);
    else
        std::printf("PostgreSQL: not measured (give --pg URL or set CSOSN_TEST_PG)\n");
    return 0;
}
