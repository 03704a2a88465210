#include "BenchDatabase.h"

#include "DemoData.h"
#include "Exception.h"
#include "Schema.h"
#include "Store.h"

#include <unistd.h>
#include <QSqlError>
#include <QSqlQuery>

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
