/*
 * Gives each test a clean process state and, on request, a small reference database opened in
 * dtmDBGeral. SetUp empties the singletons that outlive a test; openReferenceDatabase then builds
 * the same tables in a SQLite file or a PostgreSQL schema and opens the shared module on it.
 * TearDown works in reverse: it closes the module, drops the schema named by pgSchema_, then
 * checks the scripted dialogs.
 */
#include "CommonFixture.h"

#include "DatabaseUrl.h"
#include "HostConfig.h"
#include "SqliteFile.h"
#include "TDataDictionary.h"
#include "TLocalCache.h"
#include "TdtmDBGeral.h"

#include <QCoreApplication>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

void CommonFixture::SetUp() {
    ASSERT_TRUE(dir_.isValid());
    dialogs = std::make_unique<ScriptedDialogService>();
    dialogs->OnUnexpected = [](const QString& failure) {
        ADD_FAILURE() << "unexpected dialog: " << failure.toStdString();
    };
    HostConfig::instance().reset();
    TLocalCache::instance().Clear();
    TDataDictionary::instance().Clear();
}

void CommonFixture::TearDown() {
    // Closed first, so that the module's own connection holds no lock on the tables when the
    // schema is dropped below.
    dtmDBGeral().Close();
    // Empty for SQLite tests and for skipped ones, which therefore never connect to PostgreSQL
    // here.
    if (!pgSchema_.isEmpty()) {
        const DatabaseUrl pg = DatabaseUrl::parse(qEnvironmentVariable("CSOSN_TEST_PG"));
        {
            // The handle lives in its own block because Qt wants no QSqlDatabase copy alive when
            // removeDatabase is called.
            QSqlDatabase db =
                QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), QStringLiteral("fixture"));
            db.setHostName(pg.host());
            db.setPort(pg.port());
            db.setDatabaseName(pg.database());
            db.setUserName(pg.user());
            db.setPassword(pg.password());
            if (db.open())
                QSqlQuery(db).exec(QStringLiteral("DROP SCHEMA %1 CASCADE").arg(pgSchema_));
        }
        QSqlDatabase::removeDatabase(QStringLiteral("fixture"));
        pgSchema_.clear();
    }
    EXPECT_EQ(dialogs->pendingAnswers(), 0) << "answers prepared but never asked for";
    dialogs.reset();
}

namespace {

const QStringList& referenceStatements() {
    static const QStringList statements = {
        QStringLiteral(
            "CREATE TABLE EMPRESA (CDEMPRESA VARCHAR(2) PRIMARY KEY, NMEMPRESA VARCHAR(40))"),
        QStringLiteral("INSERT INTO EMPRESA VALUES ('01', 'Matriz'), ('02', 'Filial Sul'), "
                       "('10', 'Filial Norte')"),
        QStringLiteral(
            "CREATE TABLE PRODUTO (CDPRODUTO VARCHAR(10) PRIMARY KEY, CDARVPROD VARCHAR(20), "
            "NMPRODUTO VARCHAR(50), CDNVPRODUTO VARCHAR(1), IDPRODCOMISS VARCHAR(1))"),
        QStringLiteral(
            "INSERT INTO PRODUTO VALUES ('P1', '1', 'Bebidas', '1', NULL), "
            "('P2', '101', 'Sucos', '2', NULL), ('P3', '101001', 'Suco de uva', '3', NULL), "
            "('P4', '101002', 'Brinde', '3', 'S')"),
    };
    return statements;
}

// Runs everything on one connection, in list order, and stops at the first failure. The ASSERT
// leaves only this function, so the caller goes on.
void execAll(QSqlDatabase& db, const QStringList& statements) {
    ASSERT_TRUE(db.open()) << db.lastError().text().toStdString();
    QSqlQuery query(db);
    for (const QString& sql : statements)
        ASSERT_TRUE(query.exec(sql))
            << sql.toStdString() << ": " << query.lastError().text().toStdString();
}

}  // namespace

void CommonFixture::execOn(const QString& path, const QStringList& statements) {
    execOnSqliteFile(path, statements);
}

void CommonFixture::openReferenceDatabase(const QString& engine) {
    if (engine == QLatin1String("sqlite")) {
        const QString path = tempPath(QStringLiteral("reference.db"));
        execOn(path, referenceStatements());
        dtmDBGeral().Open(QStringLiteral("sqlite:") + path);
        return;
    }
    const QString url = qEnvironmentVariable("CSOSN_TEST_PG");
    // Skipping comes before pgSchema_ is set, which leaves TearDown nothing to drop.
    if (url.isEmpty() || url == QLatin1String("none"))
        GTEST_SKIP() << "CSOSN_TEST_PG is not set: no PostgreSQL in this run";
    const DatabaseUrl pg = DatabaseUrl::parse(url);
    // The process id keeps parallel test processes apart: process 4242 uses common_test_4242.
    pgSchema_ = QStringLiteral("common_test_%1").arg(QCoreApplication::applicationPid());
    {
        QSqlDatabase db =
            QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), QStringLiteral("fixture"));
        db.setHostName(pg.host());
        db.setPort(pg.port());
        db.setDatabaseName(pg.database());
        db.setUserName(pg.user());
        db.setPassword(pg.password());
        // The first DROP clears what a killed run with the same process id left behind.
        // search_path belongs to the session, so the unqualified tables that follow land in the
        // new schema.
        QStringList statements = {QStringLiteral("DROP SCHEMA IF EXISTS %1 CASCADE").arg(pgSchema_),
                                  QStringLiteral("CREATE SCHEMA %1").arg(pgSchema_),
                                  QStringLiteral("SET search_path TO %1").arg(pgSchema_)};
        statements << referenceStatements();
        execAll(db, statements);
    }
    QSqlDatabase::removeDatabase(QStringLiteral("fixture"));
    // The schema reaches the shared module's connection through a libpq option of the address.
    const QString separator =
        url.contains(QLatin1Char('?')) ? QStringLiteral("&") : QStringLiteral("?");
    // %3D is an encoded equals sign. An address without a query part gains
    // ?options=-csearch_path%3Dcommon_test_4242, one that has parameters gains the same after an
    // ampersand.
    dtmDBGeral().Open(url + separator + QStringLiteral("options=-csearch_path%3D") + pgSchema_);
}
