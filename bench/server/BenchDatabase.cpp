#include "BenchDatabase.h"

#include "DemoData.h"
#include "Exception.h"
#include "Schema.h"
#include "Store.h"

#include <sqlite3.h>
#include <unistd.h>
#include <QSqlError>
#include <QSqlQuery>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

void onServer(const QString& server, const QString& sql) {
    const DatabaseUrl url = DatabaseUrl::parse(server);
    const QString name = QStringLiteral("csosn-bench-admin");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
        db.setHostName(url.host());
        db.setPort(url.port());
        db.setDatabaseName(url.database());
        db.setUserName(url.user());
        db.setPassword(url.password());
        if (!db.open())
            throw Exception(db.lastError().text());
        QSqlQuery q(db);
        if (!q.exec(sql))
            throw Exception(q.lastError().text());
    }
    QSqlDatabase::removeDatabase(name);
}

void check(int rc, sqlite3* db) {
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
        std::fprintf(stderr, "sqlite: %s\n", sqlite3_errmsg(db));
        std::exit(1);
    }
}

}  // namespace

BenchDatabase::BenchDatabase(const QString& postgresServer, int extraProducts)
    : pgServer_(postgresServer) {
    if (postgresServer.isEmpty()) {
        dir_ = std::make_unique<QTemporaryDir>();
        url_ = QStringLiteral("sqlite:") + dir_->filePath(QStringLiteral("bench.db"));
    } else {
        pgDatabase_ = QStringLiteral("csosn_bench_%1").arg(getpid());
        onServer(postgresServer, QStringLiteral("CREATE DATABASE %1").arg(pgDatabase_));
        QString base =
            postgresServer.left(postgresServer.indexOf(u'?') >= 0 ? postgresServer.indexOf(u'?')
                                                                  : postgresServer.size());
        url_ = base.left(base.lastIndexOf(u'/') + 1) + pgDatabase_;
    }
    parsed_ = DatabaseUrl::parse(url_);
    store_ = std::make_unique<Store>(parsed_);
    Schema::create(*store_);
    DemoData::fill(*store_);
    store_->write([&] {
        for (int i = 0; i < extraProducts; ++i) {
            const std::string code = extraProduct(i).toStdString();
            const std::string tree =
                QStringLiteral("8%1").arg(i, 5, 10, QLatin1Char('0')).toStdString();
            const std::string name =
                QStringLiteral("Produto de teste de carga %1").arg(i).toStdString();
            store_->execute(
                QStringLiteral("INSERT INTO PRODUTO (CDPRODUTO, CDARVPROD, NMPRODUTO, CDNVPRODUTO, "
                               "IDPRODCOMISS) VALUES (?, ?, ?, '3', NULL)"),
                {code, tree, name});
        }
        return true;
    });
}

BenchDatabase::~BenchDatabase() {
    store_.reset();
    if (!pgDatabase_.isEmpty()) {
        try {
            onServer(pgServer_,
                     QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(pgDatabase_));
        } catch (const Exception&) {
        }
    }
}

void BenchDatabase::fillAssignments(int rows) {
    const QString path = parsed_.path();
    const int products = (rows + 19) / 20;
    sqlite3* db = nullptr;
    check(sqlite3_open(path.toUtf8().constData(), &db), db);
    check(sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr), db);
    for (int r = 0; r < 10; ++r) {
        const std::string sql = "INSERT OR IGNORE INTO INSCRESTAD VALUES ('01', '5000" +
                                std::to_string(100000 + r) +
                                "', '12345678000195', 'Filial de teste', 'SP', 'J')";
        check(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), db);
    }
    sqlite3_stmt* insert = nullptr;
    check(sqlite3_prepare_v2(db,
                             "INSERT INTO INCIDCSOSN (CDEMPRESA, CDINSCESTA, IDENTSAICSOSN, "
                             "IDENTRSAIDOP, CDTIPOOPER, "
                             "CDPRODUTO, CDGRUPOFISC, IDCSOSNINTEREST, CDFISCOPERSN) VALUES ('01', "
                             "?, 'S', 'S', '01', ?, ?, ?, ?)",
                             -1, &insert, nullptr),
          db);
    const char* codes[] = {"101", "102", "103", "201", "202", "203", "300", "400", "500", "900"};
    int n = 0;
    for (int r = 0; r < 10 && n < rows; ++r)
        for (int p = 0; p < products && n < rows; ++p)
            for (int s = 0; s < 2 && n < rows; ++s, ++n) {
                const std::string registration = "5000" + std::to_string(100000 + r);
                const std::string product = BenchDatabase::extraProduct(p).toStdString();
                char group[4];
                std::snprintf(group, sizeof group, "%03d", p % 10 + 1);
                sqlite3_bind_text(insert, 1, registration.c_str(), -1, SQLITE_TRANSIENT);
                sqlite3_bind_text(insert, 2, product.c_str(), -1, SQLITE_TRANSIENT);
                if (p % 7 == 0)
                    sqlite3_bind_null(insert, 3);
                else
                    sqlite3_bind_text(insert, 3, group, -1, SQLITE_TRANSIENT);
                sqlite3_bind_text(insert, 4, s ? "S" : "N", -1, SQLITE_STATIC);
                sqlite3_bind_text(insert, 5, codes[(p + r) % 10], -1, SQLITE_STATIC);
                check(sqlite3_step(insert), db);
                sqlite3_reset(insert);
            }
    sqlite3_finalize(insert);
    check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db);
    sqlite3_close(db);
}
