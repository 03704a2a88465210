/*
 * Sets up one private database per test object, loads it, and removes it when the object goes.
 * Both constructors end in the one taking a server address, which picks SQLite or PostgreSQL,
 * builds url_, opens the store from it, creates the schema and adds the chosen rows. PostgreSQL
 * databases are created and dropped over a short-lived admin connection, separate from the store's
 * own. The store must be closed before its database is dropped.
 */
#include "TestStore.h"

#include "DemoData.h"
#include "Exception.h"
#include "Schema.h"
#include "StoreError.h"
#include "TestSeed.h"

#include <unistd.h>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>

namespace {

// Runs one statement on the PostgreSQL server's own database, outside any test database.
void adminExec(const QString& server, const QString& sql) {
    const DatabaseUrl admin = DatabaseUrl::parse(server);
    // Qt keeps connections in a registry keyed by name, so a fresh UUID keeps calls from replacing
    // each other's connection.
    const QString name =
        QStringLiteral("csosn-test-admin-") + QUuid::createUuid().toString(QUuid::Id128);
    {
        // The inner scope destroys db and q before removeDatabase, which expects no open handles
        // on that connection.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
        db.setHostName(admin.host());
        db.setPort(admin.port());
        db.setDatabaseName(admin.database());
        db.setUserName(admin.user());
        db.setPassword(admin.password());
        if (!db.open())
            throw Exception(QStringLiteral("PostgreSQL de teste indisponível: ") +
                            db.lastError().text());
        QSqlQuery q(db);
        if (!q.exec(sql))
            throw Exception(QStringLiteral("PostgreSQL de teste: ") + q.lastError().text());
    }
    QSqlDatabase::removeDatabase(name);
}

}  // namespace

QString TestStore::postgresUrl() {
    // "none" asks for the PostgreSQL cases to be skipped, as scripts/test documents it, also
    // when ctest or a test program is run by hand with it.
    const QString url = qEnvironmentVariable("CSOSN_TEST_PG");
    return url == QLatin1String("none") ? QString() : url;
}

const char* TestStore::postgresSkipReason() {
    return "PostgreSQL not available: set CSOSN_TEST_PG=postgresql://user@host:port/db (.ci/run "
           "starts one)";
}

TestStore::TestStore(Kind kind, Rows rows)
    : TestStore(kind == Kind::Sqlite ? QString() : postgresUrl(), rows) {}

// The kind follows the address, not the request: Kind::Postgres with an empty postgresUrl() gives
// a SQLite store.
TestStore::TestStore(const QString& postgresServer, Rows rows)
    : kind_(postgresServer.isEmpty() ? Kind::Sqlite : Kind::Postgres), pgServer_(postgresServer) {
    if (kind_ == Kind::Sqlite) {
        dir_ = std::make_unique<QTemporaryDir>();
        url_ = QStringLiteral("sqlite:") + dir_->filePath(QStringLiteral("csosn.db"));
    } else {
        // Lower-case letters, digits and underscores only, so the name works unquoted in SQL and
        // PostgreSQL's case folding leaves it unchanged.
        pgDatabase_ = QStringLiteral("csosn_t_%1_%2")
                          .arg(getpid())
                          .arg(QUuid::createUuid().toString(QUuid::Id128).left(12));
        adminExec(pgServer_, QStringLiteral("CREATE DATABASE %1").arg(pgDatabase_));
        // Same server and user, another database: replace the path of the address.
        QString base = pgServer_;
        // The options come off first so that a slash inside them is not taken for the path's. An
        // address ending in /main?opt=/x gives options ?opt=/x and a url_ ending in /, the new
        // name, then ?opt=/x.
        const qsizetype query = base.indexOf(u'?');
        const QString options = query >= 0 ? base.mid(query) : QString();
        base = base.left(query >= 0 ? query : base.size());
        url_ = base.left(base.lastIndexOf(u'/') + 1) + pgDatabase_ + options;
    }
    try {
        store_ = std::make_unique<Store>(DatabaseUrl::parse(url_));
        Schema::create(*store_);
        // Rows::None matches neither branch and leaves the tables as Schema::create made them.
        if (rows == Rows::Seed)
            Seed::fill(*store_);
        else if (rows == Rows::Demo && !DemoData::fill(*store_))
            throw Exception(QStringLiteral("os dados de demonstração não foram incluídos"));
    } catch (...) {
        // A constructor that throws never reaches the destructor, so the new database has to be
        // dropped here.
        store_.reset();
        if (!pgDatabase_.isEmpty())
            adminExec(pgServer_,
                      QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(pgDatabase_));
        throw;
    }
}

TestStore::~TestStore() {
    store_.reset();
    if (!pgDatabase_.isEmpty()) {
        // An exception leaving a destructor would end the whole test program.
        try {
            adminExec(pgServer_,
                      QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(pgDatabase_));
        } catch (const Exception&) {
            // A database left behind belongs to a throwaway server.
        }
    }
}

QStringList TestStore::snapshot() {
    QStringList rows;
    store_->select(
        QStringLiteral("SELECT NRINCIDCSOSN, CDEMPRESA, CDINSCESTA, IDENTSAICSOSN, IDENTRSAIDOP, "
                       "CDTIPOOPER, CDPRODUTO, CDGRUPOFISC, "
                       "IDCSOSNINTEREST, CDFISCOPERSN, DTINIVIG, DTFIMVIG FROM INCIDCSOSN ORDER "
                       "BY NRINCIDCSOSN"),
        {}, [&](const SqlRow& row) {
            QStringList values;
            // The bound must match the twelve columns selected above.
            for (int i = 0; i < 12; ++i) {
                const auto value = row.value(i);
                // Null gets its own marker, so a change between null and empty text shows up in a
                // comparison.
                values << (value ? QString::fromUtf8(value->data(), qsizetype(value->size()))
                                 : QStringLiteral("<null>"));
            }
            rows << values.join(u'|');
        });
    return rows;
}

int TestStore::count() {
    return int(snapshot().size());
}

void TestStore::exec(const QString& sql) {
    store_->execDirect(sql);
}

std::string storeName(TestStore::Kind kind) {
    return kind == TestStore::Kind::Sqlite ? "SQLite" : "PostgreSQL";
}
