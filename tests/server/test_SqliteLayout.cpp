// The SQLite store on disk: the users and sessions in a file only the server reads, a store that
// other users could replace refused at start, an older store's users moved by --init-schema,
// and a clerk (another system user) who reads the assignments and nothing else.
#include "ProgramRun.h"
#include "ServerProcess.h"
#include "SqliteLayout.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <sqlite3.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Runs the server program on a SQLite store in a temporary folder and judges it by exit code,
// output and what it leaves on disk. server() runs one command to its end, while tablesOf() and
// modeOf() look at the files without the server's help. The tests mostly create a store, change
// its files, modes or owner, and then use "user list" to learn whether the server still accepts
// it. The last test instead keeps a server running while another system user reads the same files.
// The two tests that act on other users' behalf skip themselves unless run as root.
ProgramRun server(const QString& db, const QStringList& arguments) {
    return runProgram(ServerProcess::binary(), QStringList{"--db", "sqlite:" + db} + arguments,
                      30000);
}

// The names of the tables in one SQLite file, read on its own.
QStringList tablesOf(const QString& path) {
    QStringList names;
    sqlite3* db = nullptr;
    // A read-only open does not create a missing file, so a wrong path gives an empty list. A
    // check that a table is absent would then pass by itself, which is why the tests also look for
    // tables that must be present.
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr) ==
        SQLITE_OK) {
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(db, "SELECT name FROM sqlite_master WHERE type = 'table'", -1, &s,
                           nullptr);
        // s stays null when the statement cannot be prepared, for instance on a file that is not a
        // database.
        while (s && sqlite3_step(s) == SQLITE_ROW)
            names << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)));
        sqlite3_finalize(s);
    }
    // Needed after a failed open too, since SQLite usually hands out a handle even then; closing
    // null does nothing.
    sqlite3_close(db);
    return names;
}

mode_t modeOf(const QString& path) {
    struct stat info {};
    // The mask drops the file type and keeps the permission, set-id and sticky bits: a regular
    // file's 0100600 becomes 0600. A file that cannot be examined gives 0, which matches no mode
    // expected here.
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// Each test gets a fresh fixture, so its folder, store and password file are its own.
class SqliteLayoutTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        // Only the path is set: the store does not exist until a command creates it.
        db = dir.filePath("csosn.db");
        passwordFile = dir.filePath("senha");
        // The file is closed, and so flushed, when SetUp returns, before a command reads it.
        QFile file(passwordFile);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("senha-de-teste-123\n");
    }
    void addUser(const QString& name) {
        const ProgramRun add = server(
            db, {"user", "add", name, "--role", "manutencao", "--password-file", passwordFile});
        // A failed ASSERT leaves only this helper; the calling test is marked as failed but goes
        // on.
        ASSERT_EQ(add.exitCode, 0) << add.err.toStdString();
    }
    QTemporaryDir dir;
    QString db, passwordFile;
};

TEST_F(SqliteLayoutTest, TheUsersAndSessionsLiveInAFileOnlyTheServerReads) {
    const ProgramRun init = server(db, {"--init-demo"});
    ASSERT_EQ(init.exitCode, 0) << init.err.toStdString();
    addUser("maria");
    const QString privateFile = SqliteLayout::privatePath(db);
    EXPECT_EQ(privateFile, dir.filePath("csosn-privado.db"));
    EXPECT_EQ(modeOf(privateFile), mode_t(0600));
    const QStringList shared = tablesOf(db), hidden = tablesOf(privateFile);
    for (const QString& table : SqliteLayout::privateTables()) {
        EXPECT_FALSE(shared.contains(table)) << table.toStdString();
        EXPECT_TRUE(hidden.contains(table)) << table.toStdString();
    }
    EXPECT_TRUE(shared.contains("INCIDCSOSN"));
    EXPECT_TRUE(shared.contains("HISTCSOSN")) << "a change and its history row commit together";
    // The raw bytes are searched rather than the tables, so a hash left behind in a freed page
    // would be found as well.
    QFile file(db);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_FALSE(file.readAll().contains("$argon2id")) << "no password hash in the shared file";
    const ProgramRun list = server(db, {"user", "list"});
    EXPECT_EQ(list.exitCode, 0) << list.err.toStdString();
    EXPECT_TRUE(list.out.contains("maria")) << list.out.toStdString();
}

// A store made when the users lived in the shared file: the server refuses it until
// --init-schema moved them, every user kept.
TEST_F(SqliteLayoutTest, AnOlderStoresUsersMoveWithInitSchema) {
    ASSERT_EQ(server(db, {"--init-schema"}).exitCode, 0);
    addUser("maria");
    // Put the users back in the shared file, as the store held them before.
    const QString privateFile = SqliteLayout::privatePath(db);
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(db).constData(), &raw), SQLITE_OK);
    const QByteArray attach = "ATTACH '" + QFile::encodeName(privateFile) + "' AS p";
    // The order matters: the private file has to be attached before its tables can be copied, and
    // detached before it is deleted. CREATE TABLE AS copies columns and rows but no keys or
    // indexes, so the upgrade meets bare tables.
    for (const char* sql :
         {attach.constData(), "CREATE TABLE main.USUARIO AS SELECT * FROM p.USUARIO",
          "CREATE TABLE main.SESSAOUSUARIO AS SELECT * FROM p.SESSAOUSUARIO", "DETACH p"})
        ASSERT_EQ(sqlite3_exec(raw, sql, nullptr, nullptr, nullptr), SQLITE_OK)
            << sql << ": " << sqlite3_errmsg(raw);
    sqlite3_close(raw);
    // From here on the shared file holds the only copy of maria, so finding her at the end proves
    // that her row was moved and not just that empty tables were made.
    ASSERT_TRUE(QFile::remove(privateFile));

    const ProgramRun refused = server(db, {"user", "list"});
    EXPECT_NE(refused.exitCode, 0);
    EXPECT_TRUE(refused.err.contains("--init-schema")) << refused.err.toStdString();

    const ProgramRun upgrade = server(db, {"--init-schema"});
    ASSERT_EQ(upgrade.exitCode, 0) << upgrade.err.toStdString();
    for (const QString& table : SqliteLayout::privateTables()) {
        EXPECT_FALSE(tablesOf(db).contains(table)) << table.toStdString();
        EXPECT_TRUE(tablesOf(privateFile).contains(table)) << table.toStdString();
    }
    const ProgramRun list = server(db, {"user", "list"});
    EXPECT_EQ(list.exitCode, 0) << list.err.toStdString();
    EXPECT_TRUE(list.out.contains("maria")) << list.out.toStdString();
}

TEST_F(SqliteLayoutTest, AStoreOthersCouldReplaceOrReadIsRefusedAtStart) {
    ASSERT_EQ(server(db, {"--init-schema"}).exitCode, 0);
    const QString privateFile = SqliteLayout::privatePath(db);
    // The modes go to the folder, the shared file and the private file, in that order. The cases
    // 01777 and 0777 differ only in the sticky bit, which stops users from renaming or deleting
    // files they do not own; the first is accepted and the second refused.
    const struct {
        const char* name;
        mode_t folder, file, hidden;
        const char* says;  // empty: accepted
    } cases[] = {
        {"as the server made it", 0700, 0644, 0600, ""},
        {"readers in the folder", 0755, 0640, 0600, ""},
        {"a sticky folder that all may write", 01777, 0644, 0600, ""},
        {"a folder others may write", 0777, 0644, 0600, "modo 0777"},
        {"a folder the group may write", 0775, 0644, 0600, "modo 0775"},
        {"a file others may write", 0755, 0666, 0600, "modo 0666"},
        {"a users' file others may read", 0755, 0644, 0644, "pode ser lido por outros"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // All three modes are set for each case, so none carries over from the case before; chmod
        // also ignores the umask.
        ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), c.folder), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(db).constData(), c.file), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(privateFile).constData(), c.hidden), 0);
        const ProgramRun run = server(db, {"user", "list"});
        if (*c.says == '\0') {
            EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
            continue;
        }
        EXPECT_NE(run.exitCode, 0);
        EXPECT_TRUE(run.err.contains(QString::fromUtf8(c.says))) << run.err.toStdString();
        // Besides the reason for the refusal, the message must name an owner.
        EXPECT_TRUE(run.err.contains("dono ")) << run.err.toStdString();
    }
    ::chmod(QFile::encodeName(dir.path()).constData(), 0700);
}

// The first administrator may be added before the service's first start: "user add" creates
// the store when its folder exists, and says where the folder comes from when it does not.
TEST_F(SqliteLayoutTest, TheFirstUserAddCreatesTheStore) {
    // No --init-schema comes first: this command has to create both the store and the user.
    addUser("admin");
    EXPECT_TRUE(tablesOf(db).contains("INCIDCSOSN"));
    const ProgramRun list = server(db, {"user", "list"});
    EXPECT_TRUE(list.out.contains("admin")) << list.out.toStdString() << list.err.toStdString();

    // The folder ainda-nao is never made, so the command has nowhere to put the store.
    const QString nowhere = dir.filePath("ainda-nao/csosn.db");
    const ProgramRun missing = server(nowhere, {"user", "add", "admin", "--role", "administrador",
                                                "--password-file", passwordFile});
    EXPECT_NE(missing.exitCode, 0);
    EXPECT_TRUE(missing.err.contains("systemctl start csosn-server")) << missing.err.toStdString();
}

// Root working on the service's store would leave files the service cannot open.
TEST_F(SqliteLayoutTest, RootIsSentToTheFoldersOwner) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can act in another user's folder";
    const QString folder = dir.filePath("servico");
    ASSERT_TRUE(QDir().mkpath(folder));
    // mkpath made the folder as root; giving it to another user sets up the mismatch that the
    // command must refuse.
    ASSERT_EQ(::chown(QFile::encodeName(folder).constData(), 65534, 65534), 0);
    const ProgramRun run = server(folder + "/csosn.db", {"--init-schema"});
    EXPECT_NE(run.exitCode, 0);
    EXPECT_TRUE(run.err.contains("runuser -u")) << run.err.toStdString();
    EXPECT_FALSE(QFile::exists(folder + "/csosn.db")) << "nothing created as root";
}

// As README lays it out: the folder and the store belong to the server's user, the clerks read
// the shared file and nothing else. The clerk is another system user, so this needs root.
TEST_F(SqliteLayoutTest, AClerkReadsTheAssignmentsAndNothingElseAndTheServerGoesOn) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to act as another system user";
    const char* clerk = "csosn-teste-balcao";
    // The account is not removed afterwards, so a later run finds it and skips useradd.
    if (!::getpwnam(clerk)) {
        const ProgramRun add = runProgram(
            "useradd", {"--system", "--no-create-home", "--shell", "/usr/sbin/nologin", clerk});
        if (add.exitCode != 0)
            GTEST_SKIP() << "cannot create a system user: " << add.err.toStdString();
    }
    ASSERT_EQ(server(db, {"--init-demo"}).exitCode, 0);  // no users: /health needs no login
    // QTemporaryDir makes its folder with mode 0700, which would keep the clerk out of everything;
    // 0755 lets the clerk in to read but not to create files.
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
    ServerProcess running({"--db", "sqlite:" + db});
    httplib::Client client(running.host().toStdString(), running.port());
    auto health = client.Get("/health");
    ASSERT_TRUE(health);
    ASSERT_EQ(health->status, 200);

    // Runs one statement as the clerk through the probe program. The probe must exit with 0 even
    // when SQLite refuses the statement, so a probe that never ran is told apart from a refusal,
    // which arrives as text starting with "error:".
    auto asClerk = [&](const QString& file, const QString& sql, bool write = false) {
        QStringList args{"-u", clerk, "--", SQLITE_PROBE_BIN, file, sql};
        if (write)
            args << "--write";
        const ProgramRun probe = runProgram("runuser", args);
        EXPECT_EQ(probe.exitCode, 0) << probe.err.toStdString();
        return probe.out.trimmed();
    };
    EXPECT_TRUE(asClerk(db, "SELECT COUNT(*) FROM INCIDCSOSN").startsWith("ok "));
    EXPECT_TRUE(asClerk(db, "SELECT COUNT(*) FROM CLASSTRIB").startsWith("ok "));
    // The shared file opens but lacks the table, hence the exact message; for the private file
    // below, any error will do.
    EXPECT_TRUE(asClerk(db, "SELECT DSHASHSENHA FROM USUARIO").startsWith("error: no such table"));
    EXPECT_TRUE(asClerk(SqliteLayout::privatePath(db), "SELECT COUNT(*) FROM USUARIO")
                    .startsWith("error:"));
    EXPECT_TRUE(asClerk(db, "DELETE FROM INCIDCSOSN", true).startsWith("error:"));
    // Leaving WAL mode would change how the running server's store is journaled, so a reader must
    // not manage it.
    EXPECT_TRUE(asClerk(db, "PRAGMA journal_mode = DELETE", true).startsWith("error:"));
    // Both files must exist and belong to the user running this test, who also started the server,
    // and not to the clerk who read through them.
    for (const QString& side : {db + "-wal", db + "-shm"}) {
        struct stat info {};
        ASSERT_EQ(::stat(QFile::encodeName(side).constData(), &info), 0) << side.toStdString();
        EXPECT_EQ(info.st_uid, ::geteuid()) << "the server keeps " << side.toStdString();
    }

    // The server still serves, and the clerk's reads left nothing it cannot use.
    health = client.Get("/health");
    ASSERT_TRUE(health);
    EXPECT_EQ(health->status, 200) << health->body;
    running.stop();
    const ProgramRun list = server(db, {"user", "list"});
    EXPECT_EQ(list.exitCode, 0) << list.err.toStdString();
    // A reader who cannot create files in the folder can open a WAL database only if its -wal and
    // -shm files are already there.
    EXPECT_TRUE(asClerk(db, "SELECT COUNT(*) FROM INCIDCSOSN").startsWith("ok "))
        << "readable with the server stopped: its WAL files stay";
    ::chmod(QFile::encodeName(dir.path()).constData(), 0700);
}

}  // namespace
