/*
 * Fills a benchmark's store with synthetic products and assignments, and opens raw libpq sessions
 * on the same database for baselines. Construction adds the products, whose codes the assignments
 * then refer to, so the number given there limits how many rows can be filled. Bulk rows are
 * computed inside the database by one INSERT ... SELECT over a number series, with a variant for
 * each engine. The libpq part works from the parsed URL, needs PostgreSQL, and ends the process
 * when a connection or a prepare fails.
 */
#include "BenchDatabase.h"

#include "Exception.h"
#include "Store.h"

#include <libpq-fe.h>

#include <unistd.h>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

// The URL is parsed from database_, so database_ must stay declared before parsed_. Product i gets
// code 1000000000 + i and a tree code of 8 followed by i padded to at least five digits: i = 42
// gives 1000000042 and 800042. No fiscal group is set on the product itself.
BenchDatabase::BenchDatabase(const QString& postgresServer, int extraProducts)
    : database_(postgresServer, TestStore::Rows::Demo),
      parsed_(DatabaseUrl::parse(database_.url())) {
    Store& store = database_.store();
    store.write([&] {
        for (int i = 0; i < extraProducts; ++i) {
            const std::string code = extraProduct(i).toStdString();
            const std::string tree =
                QStringLiteral("8%1").arg(i, 5, 10, QLatin1Char('0')).toStdString();
            const std::string name =
                QStringLiteral("Produto de teste de carga %1").arg(i).toStdString();
            store.execute(
                QStringLiteral("INSERT INTO PRODUTO (CDPRODUTO, CDARVPROD, NMPRODUTO, CDNVPRODUTO, "
                               "IDPRODCOMISS) VALUES (?, ?, ?, '3', NULL)"),
                {code, tree, name});
        }
        return true;
    });
}

namespace {

// Rows written by one statement of fillAssignments on PostgreSQL: 1,000,000 at once (the
// exclusion constraint's index among them) ran past the 30 s statement timeout under load.
constexpr int kFillSlice = 100000;

}  // namespace

// The rows are written by the database itself from a series of row numbers n: registration
// n % 10, product n / 20, interstate n / 10 % 2.
void BenchDatabase::fillAssignments(int rows) {
    Store& store = database_.store();
    store.write([&] {
        for (int r = 0; r < 10; ++r)
            store.execute(QStringLiteral("INSERT INTO INSCRESTAD VALUES ('01', ?, "
                                         "'12345678000195', 'Filial de teste', 'SP', 'J') "
                                         "ON CONFLICT DO NOTHING"),
                          {"5000" + std::to_string(100000 + r)});
        // Each n yields its own combination of registration, product and interstate flag, so one
        // fill never repeats a key. For n = 27: registration 5000100007, product 1000000001, flag
        // N (27 / 10 = 2, even), group 002 and CSOSN 500 (case 1 + 7 = 8). Products whose index is
        // a multiple of 7 get no group. The %1 takes the zero-padding expression, which differs
        // between the engines.
        const QString columns = QStringLiteral(
            "INSERT INTO INCIDCSOSN (CDEMPRESA, CDINSCESTA, IDENTSAICSOSN, IDENTRSAIDOP, "
            "CDTIPOOPER, CDPRODUTO, CDGRUPOFISC, IDCSOSNINTEREST, CDFISCOPERSN) ");
        // n: row number; registration n % 10, product n / 20, interstate n / 10 % 2.
        const QString values = QStringLiteral(
            "SELECT '01', '5000' || CAST(100000 + n % 10 AS TEXT), 'S', 'S', '01', "
            "CAST(1000000000 + n / 20 AS TEXT), "
            "CASE WHEN (n / 20) % 7 = 0 THEN NULL ELSE %1 END, "
            "CASE WHEN (n / 10) % 2 = 0 THEN 'N' ELSE 'S' END, "
            "CASE (n / 20 + n % 10) % 10 WHEN 0 THEN '101' WHEN 1 THEN '102' WHEN 2 THEN '103' "
            "WHEN 3 THEN '201' WHEN 4 THEN '202' WHEN 5 THEN '203' WHEN 6 THEN '300' "
            "WHEN 7 THEN '400' WHEN 8 THEN '500' ELSE '900' END ");
        // Row numbers start at 0 and both series include their upper end, hence rows - 1. On
        // PostgreSQL 250,000 rows become the slices 0-99999, 100000-199999 and 200000-249999.
        const std::string count = std::to_string(rows - 1);
        if (store.isSqlite())
            store.execute(QStringLiteral("WITH RECURSIVE g(n) AS (SELECT 0 UNION ALL SELECT n + 1 "
                                         "FROM g WHERE n < CAST(? AS INTEGER)) ") +
                              columns +
                              values.arg(QStringLiteral("printf('%03d', (n / 20) % 10 + 1)")) +
                              QStringLiteral("FROM g"),
                          {count});
        else  // in slices, each well within the session's statement timeout on a busy machine
            for (int from = 0; from < rows; from += kFillSlice)
                store.execute(
                    columns +
                        values.arg(
                            QStringLiteral("LPAD(CAST((n / 20) % 10 + 1 AS TEXT), 3, '0')")) +
                        QStringLiteral(
                            "FROM generate_series(CAST(? AS INTEGER), CAST(? AS INTEGER)) AS g(n)"),
                    {std::to_string(from), std::to_string(std::min(rows, from + kFillSlice) - 1)});
        return true;
    });
    // PostgreSQL's planner needs fresh statistics after a bulk load, or it may choose plans for
    // the table's former size.
    if (!store.isSqlite())
        store.execDirect(QStringLiteral("ANALYZE"));
}

// The caller owns the returned connection and must release it with PQfinish.
PGconn* BenchDatabase::connectLibpq(const char* name, const std::string& sql) const {
    const std::string host = parsed_.host().toStdString(), port = std::to_string(parsed_.port()),
                      db = parsed_.database().toStdString(), user = parsed_.user().toStdString(),
                      password = parsed_.password().toStdString();
    const char* keys[] = {"host", "port", "dbname", "user", "password", nullptr};
    // These pointers borrow from the strings above, which must outlive the connect call. A null
    // user or password leaves libpq to its own defaults.
    const char* values[] = {host.c_str(),
                            port.c_str(),
                            db.c_str(),
                            user.empty() ? nullptr : user.c_str(),
                            password.empty() ? nullptr : password.c_str(),
                            nullptr};
    PGconn* c = PQconnectdbParams(keys, values, 0);
    if (PQstatus(c) != CONNECTION_OK) {
        std::fprintf(stderr, "libpq: %s\n", PQerrorMessage(c));
        std::exit(1);
    }
    // No parameter types are given, so the server infers them from the statement.
    PGresult* r = PQprepare(c, name, sql.c_str(), 0, nullptr);
    if (PQresultStatus(r) != PGRES_COMMAND_OK) {
        std::fprintf(stderr, "libpq: %s\n", PQresultErrorMessage(r));
        std::exit(1);
    }
    PQclear(r);
    return c;
}

// Asks on a new session, so it sees the defaults such a session gets, not settings changed on
// another connection. If the query fails, its error message is returned as the reason.
QString BenchDatabase::notDurable() const {
    PGconn* c = connectLibpq(
        "settings", "SELECT current_setting('fsync'), current_setting('synchronous_commit')");
    PGresult* r = PQexecPrepared(c, "settings", 0, nullptr, nullptr, nullptr, 0);
    QStringList why;
    if (PQresultStatus(r) != PGRES_TUPLES_OK || PQntuples(r) != 1) {
        why << QString::fromUtf8(PQresultErrorMessage(r)).trimmed();
    } else {
        if (std::strcmp(PQgetvalue(r, 0, 0), "on") != 0)
            why << QStringLiteral("fsync=%1").arg(QString::fromUtf8(PQgetvalue(r, 0, 0)));
        // remote_write, remote_apply and local flush locally too; only off answers first.
        if (std::strcmp(PQgetvalue(r, 0, 1), "off") == 0)
            why << QStringLiteral("synchronous_commit=off");
    }
    PQclear(r);
    PQfinish(c);
    return why.join(QStringLiteral(", "));
}
