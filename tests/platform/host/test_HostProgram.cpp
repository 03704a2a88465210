/*
 * Checks what HostProgram::configure does with a filled HostOptions: it opens the shared database,
 * hands on the product mask and sets up the server connection, or throws an Exception that ends
 * the start. Results are read back through the program-wide functions, such as dtmDBGeral, DBPict
 * and ServerAddresses. That state outlives a single test, so the fixture and the tests clear it
 * between runs.
 */
#include "CommonRoutines.h"
#include "Exception.h"
#include "HostConfig.h"
#include "HostOptions.h"
#include "HostProgram.h"
#include "ScriptedDialogService.h"
#include "ServerAddress.h"
#include "SqliteFile.h"
#include "TLocalCache.h"
#include "TdtmDBGeral.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <unistd.h>

namespace {

// The configuration, the cache and the shared database belong to the whole process, so they are
// reset before and after each test. TearDown closes the database before the members are destroyed,
// and so before the temporary folder holding its file is removed.
class HostConfiguration : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        HostConfig::instance().reset();
        TLocalCache::instance().Clear();
    }
    void TearDown() override {
        dtmDBGeral().Close();
        HostConfig::instance().reset();
        TLocalCache::instance().Clear();
    }
    // Runs the statements on geral.db in the test's folder and returns its location in the form
    // the database option takes. Repeated calls within a test work on the same file.
    QString database(const QStringList& statements) {
        const QString path = dir.filePath(QStringLiteral("geral.db"));
        execOnSqliteFile(path, statements);
        return QStringLiteral("sqlite:") + path;
    }
    QTemporaryDir dir;
    ScriptedDialogService dialogs;
};

}  // namespace

TEST_F(HostConfiguration, OpensTheSharedDatabaseAndTakesTheProductMask) {
    HostOptions options;
    options.database = database({QStringLiteral("CREATE TABLE EMPRESA (CDEMPRESA VARCHAR(2))")});
    options.productMask = QStringLiteral("99.999;0; ");
    HostProgram::configure(options);
    ASSERT_TRUE(dtmDBGeral().IsOpen());
    // The mask is observed through DBPict, which shows that configure passed it on and did not
    // merely accept it.
    EXPECT_EQ(DBPict(0), QStringLiteral("99.999;0; "));
    EXPECT_TRUE(dialogs.shown().isEmpty());
}

TEST_F(HostConfiguration, ADatabaseThatCannotBeOpenedEndsTheStart) {
    HostOptions options;
    // Only the path is made up here, no file. SQLite by default creates a missing file on opening,
    // so without a refusal a mistyped path would start the host on an empty database.
    options.database = QStringLiteral("sqlite:") + dir.filePath(QStringLiteral("ausente.db"));
    try {
        HostProgram::configure(options);
        ADD_FAILURE() << "the host went on without its database";
    } catch (const Exception& e) {
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("Banco de dados não encontrado")));
    }
    EXPECT_FALSE(dtmDBGeral().IsOpen());
    // The failure reaches the caller as an exception alone; configure must not show a box as well.
    EXPECT_TRUE(dialogs.shown().isEmpty());
}

// Without a database in any setting the start ends saying what to set and where; a file that
// the clerk cannot reach is told apart from one that does not exist (no demo hint then).
TEST_F(HostConfiguration, AStartWithoutAUsableDatabaseSaysWhatToSet) {
    // A HostOptions made directly, without parse or load, names no database.
    HostOptions options;
    try {
        HostProgram::configure(options);
        ADD_FAILURE() << "the host went on without a database";
    } catch (const Exception& e) {
        for (const QString& part : {QStringLiteral("Nenhum banco de dados configurado"),
                                    HostOptions::systemSettingsFile(), QStringLiteral("db = "),
                                    QStringLiteral("server = ")})
            EXPECT_TRUE(e.message().contains(part)) << e.message().toStdString();
    }
    // Permission bits do not stop root, so the rest would fail for that user. The skip leaves the
    // test here, after the check of the missing setting has run.
    if (::geteuid() == 0)
        GTEST_SKIP() << "root reads every file: the refusal of a closed folder needs another user";
    const QString closed = dir.filePath(QStringLiteral("fechada"));
    ASSERT_TRUE(QDir().mkpath(closed));
    // The returned location is not needed; the call is there to create the file that is copied
    // next.
    database({QStringLiteral("CREATE TABLE EMPRESA (CDEMPRESA VARCHAR(2))")});
    ASSERT_TRUE(QFile::copy(dir.filePath(QStringLiteral("geral.db")), closed + "/geral.db"));
    // Read permission without execute permission on a folder lets its names be listed but its
    // files not be reached. This is what separates the case from a missing file.
    ASSERT_TRUE(QFile::setPermissions(closed, QFileDevice::ReadOwner));  // no entry
    options.database = QStringLiteral("sqlite:") + closed + QStringLiteral("/geral.db");
    try {
        HostProgram::configure(options);
        ADD_FAILURE() << "the host opened a file it cannot reach";
    } catch (const Exception& e) {
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("Sem permissão")))
            << e.message().toStdString();
        EXPECT_FALSE(e.message().contains(QStringLiteral("--init-demo")));
    }
    // The permissions are given back so that the temporary folder can be removed with its
    // contents.
    QFile::setPermissions(closed,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

// The connection settings of the command line reach the server connection: the servers, the
// token read from its file (without the editor's line end), TLS with its authority. A token
// file that cannot be read or is empty ends the start with a message naming it.
TEST_F(HostConfiguration, TakesTheServersTheTokenFileAndTls) {
    HostOptions options;
    // No table is created: configure is expected to open the database without needing one.
    options.database = database({});
    options.servers = {QStringLiteral("s1:8211"), QStringLiteral("s2:8212")};
    const QString tokenPath = dir.filePath(QStringLiteral("token"));
    {
        QFile token(tokenPath);
        ASSERT_TRUE(token.open(QIODevice::WriteOnly));
        token.write("t0ken-do-arquivo\n");
    }
    options.tokenFile = tokenPath;
    options.tls = true;
    options.caFile = QStringLiteral("/etc/csosn/ca.pem");
    HostProgram::configure(options);
    EXPECT_EQ(ServerAddresses(), options.servers);
    // WebURL gives the host of the first server without its port: s1:8211 becomes s1.
    EXPECT_EQ(WebURL(), u"s1");
    EXPECT_EQ(ServerToken(), QByteArray("t0ken-do-arquivo"));
    EXPECT_TRUE(ServerUsesTls());
    EXPECT_EQ(ServerCaFile(), options.caFile);
    // The good settings are cleared before the failing token files are tried, so that nothing from
    // the first configure carries over.
    dtmDBGeral().Close();
    ResetServerAddress();

    const QString empty = dir.filePath(QStringLiteral("vazio"));
    // Opening for writing creates the file with no content, and the temporary object closes it at
    // the end of the statement.
    QFile(empty).open(QIODevice::WriteOnly);
    for (const QString& path : {empty, dir.filePath(QStringLiteral("ausente"))}) {
        // The other options stay as they were when configure succeeded, so the token file alone
        // can cause the refusal.
        options.tokenFile = path;
        try {
            HostProgram::configure(options);
            ADD_FAILURE() << "a token file that gives no token was taken: " << path.toStdString();
        } catch (const Exception& e) {
            EXPECT_TRUE(e.message().contains(path)) << e.message().toStdString();
        }
        // Each round starts with the database closed, wherever configure stopped.
        dtmDBGeral().Close();
    }
    // TearDown does not reset the server settings, so the test does it itself.
    ResetServerAddress();
}
