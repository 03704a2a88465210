// The hosts' read-only role on PostgreSQL: what a login with only that role can read and that
// it can write nothing, the grant-reader command, and the host refusing a login that can write.
#include "CsosnDefinition.h"
#include "CsosnRegistration.h"
#include "DatabaseUrl.h"
#include "HostDatabaseAccess.h"
#include "MessageOf.h"
#include "ProgramRun.h"
#include "ReaderRole.h"
#include "TSqlQuery.h"
#include "TdtmDBGeral.h"
#include "TestStore.h"

#include <gtest/gtest.h>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QUuid>
#include <memory>

namespace {

// The fixture tests look at one PostgreSQL store through two connections: the TestStore's own,
// whose login owns the tables, and a second Qt connection registered under this name for a login
// created for the test. SetUp creates the login, runs the server's grant-reader command for it and
// only then connects as it. The tests run statements through that connection and compare the
// outcome with ReaderRole's table list, or point the shared dtmDBGeral at one login or the other.
// The two command tests at the end need no PostgreSQL.
const QString kReader = QStringLiteral("reader");

}  // namespace

class ReaderRoleTest : public ::testing::Test {
protected:
    // A skip or a failed assertion leaves SetUp early, and TearDown still runs, so db may be null,
    // login empty and the reader connection absent by then.
    void SetUp() override {
        if (TestStore::postgresUrl().isEmpty())
            GTEST_SKIP() << TestStore::postgresSkipReason();
        db = std::make_unique<TestStore>(TestStore::Kind::Postgres);
        // Roles belong to the whole PostgreSQL server, not to one database, so a random suffix
        // keeps test runs apart. Ten lower-case hex digits keep the name valid without quotes in
        // the SQL here and in TearDown.
        login =
            QStringLiteral("csosn_caixa_") + QUuid::createUuid().toString(QUuid::Id128).left(10);
        // The role gets no password and the connection below sends none, so the PostgreSQL server
        // must admit local logins without one.
        db->exec(QStringLiteral("CREATE ROLE %1 LOGIN").arg(login));
        const ProgramRun grant = runProgram(QStringLiteral(CSOSN_SERVER_BIN),
                                            {"--db", db->url(), "grant-reader", login});
        ASSERT_EQ(grant.exitCode, 0) << grant.err.toStdString();

        const DatabaseUrl server = DatabaseUrl::parse(db->url());
        // The call with two arguments fills %1 and %2 together; each later call fills the lowest
        // marker left, first the port, then the database.
        readerUrl = QStringLiteral("postgresql://%1@%2:%3/%4")
                        .arg(login, server.host())
                        .arg(server.port())
                        .arg(server.database());
        QSqlDatabase reader = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), kReader);
        reader.setHostName(server.host());
        reader.setPort(server.port());
        reader.setDatabaseName(server.database());
        reader.setUserName(login);
        ASSERT_TRUE(reader.open()) << reader.lastError().text().toStdString();
    }
    // The login's connections close first, and the role is dropped through the owner's connection,
    // so db has to outlive that step.
    void TearDown() override {
        dtmDBGeral().Close();
        if (QSqlDatabase::contains(kReader)) {
            // The argument false fetches the connection without reopening it. The temporary handle
            // is gone by the end of the statement, so removeDatabase finds none in use.
            QSqlDatabase::database(kReader, false).close();
            QSqlDatabase::removeDatabase(kReader);
        }
        // IF EXISTS covers a SetUp that failed before the role was created.
        if (db && !login.isEmpty())
            db->exec(QStringLiteral("DROP ROLE IF EXISTS %1").arg(login));
        db.reset();
    }

    // The tables of the schema, as PostgreSQL names them (lower case).
    QStringList schemaTables() {
        QStringList tables;
        QSqlQuery query(db->store().database());
        EXPECT_TRUE(query.exec(QStringLiteral(
            "SELECT tablename FROM pg_tables WHERE schemaname = current_schema() ORDER BY 1")));
        while (query.next()) tables << query.value(0).toString();
        return tables;
    }
    QString firstColumn(const QString& table) {
        // This must be the owner's connection: information_schema.columns lists only columns that
        // the current login has some right to, so the reader would not find those of the unlisted
        // tables.
        QSqlQuery query(db->store().database());
        query.prepare(QStringLiteral(
            "SELECT column_name FROM information_schema.columns WHERE table_schema = "
            "current_schema() AND table_name = ? AND ordinal_position = 1"));
        query.addBindValue(table);
        // The checked expression also moves the query onto its row, which value(0) then reads.
        EXPECT_TRUE(query.exec() && query.next()) << table.toStdString();
        return query.value(0).toString();
    }
    // The SQLSTATE of a statement run with the reader login; empty when it ran.
    static QString stateOf(const QString& sql) {
        // Statements run outside a transaction, so a refused one does not spoil those after it.
        // The PostgreSQL driver gives the SQLSTATE as the native error code.
        QSqlQuery query(QSqlDatabase::database(kReader));
        return query.exec(sql) ? QString() : query.lastError().nativeErrorCode();
    }

    std::unique_ptr<TestStore> db;
    QString login;
    QString readerUrl;
};

// Only the right to run the queries is tested: an Open that raises nothing passes, whatever rows
// it finds.
TEST_F(ReaderRoleTest, TheScreensLookupsAndTheHostsCachesRunWithTheReaderLogin) {
    for (const CsosnDefinition::QueryDef* definition :
         {&CsosnDefinition::qryEmpresa(), &CsosnDefinition::qryInscEsta(),
          &CsosnDefinition::qryTipoOper(), &CsosnDefinition::qryGrupFisc(),
          &CsosnDefinition::qryProduto(), &CsosnDefinition::qryValidProduto()}) {
        SCOPED_TRACE(definition->name.toStdString());
        TSqlQuery query(definition->name);
        query.SetConnectionName(kReader);
        query.SetSQL(definition->sql);
        // One text serves for all parameters, since no row has to match.
        for (const QString& param : definition->params)
            query.ParamByName(param).SetAsString(QStringLiteral("T"));
        EXPECT_EQ(messageOf([&] { query.Open(); }), QString());
    }
    // loadCsosnCodes takes no connection, so the shared data module is opened with the reader's
    // URL beforehand.
    dtmDBGeral().Open(readerUrl);
    EXPECT_FALSE(CsosnRegistration::loadCsosnCodes().isEmpty());
}

// Every table of the schema, those added after the role's list included: no write at all, and
// reading only what the list names.
TEST_F(ReaderRoleTest, TheReaderLoginWritesNoTableAndReadsOnlyTheListedOnes) {
    // PostgreSQL's SQLSTATE for insufficient privilege.
    const QString denied = QStringLiteral("42501");
    const QStringList tables = schemaTables();
    // Guards the loop below, which would pass without checking anything if no tables were found.
    ASSERT_GE(tables.size(), ReaderRole::readTables().size());
    for (const QString& table : tables) {
        SCOPED_TRACE(table.toStdString());
        const QString column = firstColumn(table);
        // PostgreSQL checks privileges before constraints, so a table with mandatory columns still
        // answers with the denial. A constraint error here would mean that the insert was allowed,
        // and fails the test.
        EXPECT_EQ(stateOf(QStringLiteral("INSERT INTO %1 DEFAULT VALUES").arg(table)), denied);
        // Sets the column to itself, so the statement fits any column type.
        EXPECT_EQ(stateOf(QStringLiteral("UPDATE %1 SET %2 = %2").arg(table, column)), denied);
        EXPECT_EQ(stateOf(QStringLiteral("DELETE FROM %1").arg(table)), denied);
        // TRUNCATE is a privilege of its own in PostgreSQL, not covered by DELETE.
        EXPECT_EQ(stateOf(QStringLiteral("TRUNCATE %1").arg(table)), denied);
        // The catalog's names are in lower case, so the list is searched without regard to case.
        const bool listed = ReaderRole::readTables().contains(table, Qt::CaseInsensitive);
        EXPECT_EQ(stateOf(QStringLiteral("SELECT * FROM %1 LIMIT 1").arg(table)),
                  listed ? QString() : denied);
    }
    // Creating a table depends on a right on the schema, which the checks of each table do not
    // reach.
    EXPECT_EQ(stateOf(QStringLiteral("CREATE TABLE outra (x INTEGER)")), denied);
}

// requireReadOnly takes no argument and judges the login that dtmDBGeral is open with, so each
// check follows its own Open. The last part starts the real host with the owner's URL, to see the
// refusal end the program with code 2.
TEST_F(ReaderRoleTest, TheHostRefusesALoginThatCanWrite) {
    // The server's own login owns the tables.
    dtmDBGeral().Open(db->url());
    EXPECT_TRUE(messageOf([] {
                    HostDatabaseAccess::requireReadOnly();
                }).contains(QStringLiteral("--allow-writable-db")));
    dtmDBGeral().Open(readerUrl);
    EXPECT_EQ(messageOf([] { HostDatabaseAccess::requireReadOnly(); }), QString());

    const ProgramRun refused = runProgram(QStringLiteral(CSOSN_HOST_BIN), {"--db", db->url()});
    EXPECT_EQ(refused.exitCode, 2);
    EXPECT_TRUE(refused.err.contains(QStringLiteral("pode alterar tabelas diretamente no banco")))
        << refused.err.toStdString();
}

TEST(ReaderRoleCommand, GrantReaderNeedsPostgresAndALogin) {
    QTemporaryDir dir;
    const QString sqlite = QStringLiteral("sqlite:") + dir.filePath(QStringLiteral("csosn.db"));
    // The schema is created first, so that the failure below comes from the kind of store and not
    // from missing tables.
    ASSERT_EQ(
        runProgram(QStringLiteral(CSOSN_SERVER_BIN), {"--db", sqlite, "--init-schema"}).exitCode,
        0);
    const ProgramRun onSqlite =
        runProgram(QStringLiteral(CSOSN_SERVER_BIN), {"--db", sqlite, "grant-reader", "caixa"});
    EXPECT_EQ(onSqlite.exitCode, 1);
    EXPECT_TRUE(onSqlite.err.contains(QStringLiteral("somente para leitura")))
        << onSqlite.err.toStdString();
    // Without a login the exit code is 2 even though the store is SQLite too: the missing argument
    // is reported ahead of the unsuitable store, which gives 1.
    EXPECT_EQ(
        runProgram(QStringLiteral(CSOSN_SERVER_BIN), {"--db", sqlite, "grant-reader"}).exitCode, 2);
}

TEST(ReaderRoleCommand, LoginNamesAreQuotedAsOneIdentifier) {
    EXPECT_EQ(ReaderRole::quoteIdentifier(QStringLiteral("caixa")), QStringLiteral("\"caixa\""));
    // The quote inside the name is doubled, so x"; becomes "x""; and the identifier ends only at
    // the last quote, with the DROP TABLE text still part of the name.
    EXPECT_EQ(ReaderRole::quoteIdentifier(QStringLiteral("x\"; DROP TABLE incidcsosn; --")),
              QStringLiteral("\"x\"\"; DROP TABLE incidcsosn; --\""));
}
