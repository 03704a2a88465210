// An older database brought up to date with csosn-server --init-schema: the server refuses to
// serve it until then, the upgrade keeps every row and adds what later versions need (the
// IBS/CBS tables, the assignment's two columns, the product's fiscal group), a second run changes
// nothing, and the upgraded database stores and reads the new fields. On SQLite the older database
// is the fixture upgrade/sqlite-before-ibscbs.sql; on PostgreSQL the seed's database without them.
#include "AssignmentRow.h"
#include "CsosnFields.h"
#include "CsosnReader.h"
#include "CsosnWriter.h"
#include "DatabaseUrl.h"
#include "EachStoreTest.h"
#include "ProgramRun.h"
#include "Schema.h"
#include "ServerProcess.h"
#include "Store.h"
#include "TestSeed.h"
#include "TestStore.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QFile>
#include <QTemporaryDir>
#include <memory>

namespace {

using Kind = TestStore::Kind;
namespace F = CsosnFields;

// Each call is a separate process, so one step of the upgrade hands its result to the next through
// the database alone.
ProgramRun server(const QStringList& arguments) {
    return runProgram(ServerProcess::binary(), arguments);
}

// Flattens the first two columns of each row into "a|b" so that the contents of a table compare as
// a list of strings. The query must select two columns and set its own ORDER BY if the order
// matters; a NULL reads as empty text.
QStringList rows(Store& store, const QString& sql) {
    QStringList out;
    store.select(sql, {}, [&](const SqlRow& row) {
        const auto a = row.value(0).value_or(std::string_view());
        const auto b = row.value(1).value_or(std::string_view());
        out << QString::fromUtf8(a.data(), qsizetype(a.size())) + u'|' +
                   QString::fromUtf8(b.data(), qsizetype(b.size()));
    });
    return out;
}

// Gives each test an older database at url, whichever store it runs on: on SQLite a file built
// from the fixture's SQL, on PostgreSQL a seeded database cut back to the older shape.
class UpgradeTest : public ::testing::TestWithParam<Kind> {
protected:
    void SetUp() override {
        if (GetParam() == Kind::Postgres) {
            // The skip returns from SetUp, and GoogleTest then leaves the test body out.
            if (TestStore::postgresUrl().isEmpty())
                GTEST_SKIP() << TestStore::postgresSkipReason();
            pg = std::make_unique<TestStore>(Kind::Postgres, TestStore::Rows::Seed);
            // The assignment's columns go before the two tables, because PostgreSQL refuses to
            // drop a table that a foreign key still refers to.
            for (const char* sql : {"ALTER TABLE PRODUTO DROP COLUMN CDGRUPOFISC",
                                    "ALTER TABLE INCIDCSOSN DROP COLUMN CDCLASSTRIB",
                                    "ALTER TABLE INCIDCSOSN DROP COLUMN CDCSTIBSCBS",
                                    "DROP TABLE CLASSTRIB", "DROP TABLE CSTIBSCBS"})
                pg->exec(QString::fromLatin1(sql));
            url = pg->url();
            return;
        }
        QFile fixture(QStringLiteral(CSOSN_UPGRADE_FIXTURE));
        ASSERT_TRUE(fixture.open(QIODevice::ReadOnly));
        const QByteArray sql = fixture.readAll();
        const QString path = dir.filePath(QStringLiteral("antigo.db"));
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(path.toUtf8().constData(), &db), SQLITE_OK);
        char* error = nullptr;
        const int rc = sqlite3_exec(db, sql.constData(), nullptr, nullptr, &error);
        // The message belongs to SQLite, so it is copied before being freed. The handle is also
        // closed before the result is asserted: a failed script leaks nothing, and the server
        // later opens a file that nobody else holds.
        const std::string why = error ? error : "";
        sqlite3_free(error);
        sqlite3_close(db);
        ASSERT_EQ(rc, SQLITE_OK) << why;
        url = QStringLiteral("sqlite:") + path;
    }

    // Owns the SQLite file and the CSV files of the import; they are removed with the fixture, so
    // url is good for one test.
    QTemporaryDir dir;
    // Stays null on SQLite; on PostgreSQL it must live as long as url is used.
    std::unique_ptr<TestStore> pg;
    QString url;
};

TEST_P(UpgradeTest, InitSchemaKeepsEveryRowAndAddsTheLaterColumnsAndTables) {
    // Has to run before --init-schema: it shows that the database really is an older one, and so
    // that the upgrade below has work to do.
    const ProgramRun refused = server({"--db", url, "audit", "--csv"});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_TRUE(refused.err.contains(QStringLiteral("atualize-o com --init-schema")))
        << refused.err.toStdString();

    const QString assignments =
        QStringLiteral("SELECT NRINCIDCSOSN, CDFISCOPERSN FROM INCIDCSOSN ORDER BY NRINCIDCSOSN");
    const QString history =
        QStringLiteral("SELECT NRHISTCSOSN, DSNOVO FROM HISTCSOSN ORDER BY NRHISTCSOSN");
    const QString products =
        QStringLiteral("SELECT CDPRODUTO, NMPRODUTO FROM PRODUTO ORDER BY CDPRODUTO");
    QStringList before, historyBefore, productsBefore;
    {
        // The scope closes this connection before the upgrade starts, so the test itself holds no
        // lock or open session on the database being changed.
        Store store(DatabaseUrl::parse(url));
        before = rows(store, assignments);
        historyBefore = rows(store, history);
        productsBefore = rows(store, products);
    }
    // Comparing two empty lists after the upgrade would prove nothing about kept rows.
    ASSERT_FALSE(before.isEmpty());

    // Run 0 upgrades the older database and run 1 meets one already up to date; both must succeed,
    // and the comparisons below look at the state after the second.
    for (int run = 0; run < 2; ++run) {
        const ProgramRun upgrade = server({"--db", url, "--init-schema"});
        ASSERT_EQ(upgrade.exitCode, 0) << run << upgrade.err.toStdString();
    }

    // The official tables are loaded into the upgraded database as into any other.
    const QString cst = dir.filePath(QStringLiteral("cst.csv"));
    const QString classes = dir.filePath(QStringLiteral("classtrib.csv"));
    {
        // The files are closed at the end of this scope, which writes out their buffers before the
        // server reads them.
        QFile c(cst), t(classes);
        ASSERT_TRUE(c.open(QIODevice::WriteOnly) && t.open(QIODevice::WriteOnly));
        c.write(
            "CST-IBS/CBS;Descrição CST-IBS/CBS;ind_gIBSCBS;ind_gIBSCBSMono;ind_gRed;ind_gDif;"
            "ind_gTransfCred;dIniVig;dFimVig\n000;Tributação integral;1;0;0;0;0;01/01/2026;\n");
        // The first column ties class 000001 to CST 000 of the other file, which is why the CST
        // table is imported first.
        t.write(
            "CST-IBS/CBS;cClassTrib;Nome cClassTrib;pRedIBS;pRedCBS;Tipo de Alíquota;ind_NFe;"
            "ind_NFCe;dIniVig;dFimVig\n000;000001;Tributadas integralmente;0;0;Padrão;1;1;"
            "01/01/2026;\n");
    }
    EXPECT_EQ(server({"--db", url, "tables", "import", "cst-ibscbs", cst, "--apply"}).exitCode, 0);
    EXPECT_EQ(server({"--db", url, "tables", "import", "classtrib", classes, "--apply"}).exitCode,
              0);

    // Opened after the last server process has ended, so it reads the result of both upgrades and
    // both imports.
    Store store(DatabaseUrl::parse(url));
    EXPECT_EQ(Schema::missingColumn(store), QString());
    EXPECT_EQ(rows(store, assignments), before);
    EXPECT_EQ(rows(store, history), historyBefore);
    EXPECT_EQ(rows(store, products), productsBefore);
    // The products gain their fiscal group, none until the company's records give one.
    EXPECT_EQ(rows(store, QStringLiteral("SELECT COUNT(*), COUNT(CDGRUPOFISC) FROM PRODUTO")),
              QStringList{QString::number(productsBefore.size()) + QStringLiteral("|0")});

    // The fixture and the seed hold different companies, so the keys of an existing assignment
    // depend on the store.
    const QString company = GetParam() == Kind::Sqlite ? QStringLiteral("01") : Seed::kCompany;
    const QString registration =
        GetParam() == Kind::Sqlite ? QStringLiteral("111000000001") : Seed::kRegistration;
    DataPacket p =
        CsosnReader(store).read(company, registration, QStringLiteral("S"), QStringLiteral("01"));
    ASSERT_GT(p.rowCount(), 0u);
    // A row kept from the older database has no value in the added column, and it must read as
    // null rather than fail.
    EXPECT_TRUE(p.isNull(0, F::CDCSTIBSCBS));
    // The row as read is kept apart from its changed copy, since modify() takes both states; the
    // two differ in the CST and the classification alone.
    const AssignmentRow old = AssignmentRow::fromPacket(p, 0);
    AssignmentRow classified = old;
    classified.cst = QStringLiteral("000");
    classified.classification = QStringLiteral("000001");
    const auto result = CsosnWriter(store).apply(AssignmentRow::modify(old, classified), {}, {},
                                                 QStringLiteral("teste"));
    ASSERT_TRUE(result.data);
    EXPECT_EQ(result.data->rowCount(), 0u);
    p = CsosnReader(store).read(company, registration, QStringLiteral("S"), QStringLiteral("01"));
    // This text was written to the database by the import of classtrib.csv, while the change sent
    // just the code 000001; reading it back shows that the stored code finds its row in the
    // imported table.
    EXPECT_EQ(p.text(0, F::DSCLASSTRIB), QStringLiteral("Tributadas integralmente"));
    // One changed assignment adds one history row to those the older database already had.
    EXPECT_EQ(rows(store, history).size(), historyBefore.size() + 1);
}

INSTANTIATE_TEST_SUITE_P(Stores, UpgradeTest, ::testing::Values(Kind::Sqlite, Kind::Postgres),
                         storeTestName);

}  // namespace
