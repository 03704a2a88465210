/*
 * Checks how HostOptions turns a command line, settings files and environment variables into one
 * set of options. The tests of parse feed it argument lists directly and look at the fields, while
 * those of load pass a Sources value holding file paths and an environment, so that the machine's
 * own settings stay out of the result. Input that cannot be used must end in an Exception, whose
 * text is compared where a settings file is at fault. The settings files are written into
 * temporary folders that go away with each test.
 */
#include "Exception.h"
#include "HostOptions.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

TEST(HostOptions, ReadsTheCommandLine) {
    // The first word is the program's name and is not read as an option. The screen name is
    // expected in upper case, csosn becoming CSOSN, and the mask must keep its trailing space,
    // which is part of the value.
    const HostOptions options = HostOptions::parse(
        {"csosn-host", "--db", "postgresql://fiscal@db/erp", "--server", "10.0.0.5:8211", "--open",
         "csosn", "--product-mask", "99.99;0; ", "--package", "/opt/pacotes/libcsosn.so"});
    EXPECT_EQ(options.database, QStringLiteral("postgresql://fiscal@db/erp"));
    EXPECT_EQ(options.servers, QStringList{QStringLiteral("10.0.0.5:8211")});
    EXPECT_EQ(options.openScreens, QStringList{QStringLiteral("CSOSN")});
    EXPECT_EQ(options.productMask, QStringLiteral("99.99;0; "));
    EXPECT_EQ(options.packagePath, QStringLiteral("/opt/pacotes/libcsosn.so"));

    // With no options given, parse fills in the default database but leaves the servers, screens,
    // mask and token file empty.
    const HostOptions defaults = HostOptions::parse({"csosn-host"});
    EXPECT_EQ(defaults.database, HostOptions::defaultDatabase());
    EXPECT_TRUE(defaults.database.startsWith(QStringLiteral("sqlite:")));
    EXPECT_TRUE(defaults.servers.isEmpty());
    EXPECT_TRUE(defaults.openScreens.isEmpty());
    EXPECT_TRUE(defaults.productMask.isEmpty());
    EXPECT_FALSE(defaults.helpRequested);
    EXPECT_FALSE(defaults.tls);
    EXPECT_TRUE(defaults.tokenFile.isEmpty());
}

// The connection options, the --name=value spelling, and Qt's own options, which pass through
// to the application object.
TEST(HostOptions, ReadsTheConnectionOptionsAndLeavesQtsOwnAlone) {
    // The word after -platform belongs to that option: offscreen must be passed over with it and
    // not refused as a stray word, as sobrando is in the test of bad command lines. The comma in
    // --server separates two addresses.
    const HostOptions options = HostOptions::parse(
        {"csosn-host", "--token-file=/etc/csosn/token", "--ca", "/etc/csosn/ca.pem", "-platform",
         "offscreen", "--style=fusion", "-reverse", "--server=srv:9000,srv2:9000"});
    EXPECT_EQ(options.tokenFile, QStringLiteral("/etc/csosn/token"));
    EXPECT_TRUE(options.tls);  // --ca implies it
    EXPECT_EQ(options.caFile, QStringLiteral("/etc/csosn/ca.pem"));
    EXPECT_EQ(options.servers,
              (QStringList{QStringLiteral("srv:9000"), QStringLiteral("srv2:9000")}));

    // TLS can be asked for without naming an authority file; caFile then stays empty.
    const HostOptions tls = HostOptions::parse({"csosn-host", "--tls"});
    EXPECT_TRUE(tls.tls);
    EXPECT_TRUE(tls.caFile.isEmpty());
    EXPECT_TRUE(HostOptions::parse({"csosn-host", "--version"}).versionRequested);
    EXPECT_TRUE(HostOptions::parse({"csosn-host", "-h"}).helpRequested);
}

// The help names every option and every variable the host reads, with the defaults.
TEST(HostOptions, HelpListsEveryOptionAndVariable) {
    const QString help = HostOptions::usage();
    // Besides the names, the list holds the default server address and the default mask, so
    // changing either default means changing the help and this list together.
    for (const char* word :
         {"--db", "--server", "--token-file", "--tls", "--ca", "--open", "--product-mask",
          "--package", "--version", "--help", "CSOSN_SERVER", "CSOSN_SERVER_TOKEN",
          "CSOSN_SERVER_TLS", "CSOSN_SERVER_CA", "PGPASSWORD", "127.0.0.1:8211", "9.99.999;0; "})
        EXPECT_TRUE(help.contains(QString::fromUtf8(word))) << word;
    EXPECT_TRUE(help.contains(HostOptions::defaultDatabase()));
}

TEST(HostOptions, RefusesBadCommandLines) {
    // The server cases cover a missing port, ports outside 1 to 65535, an empty host and a list
    // with one bad entry, where a:1 does not save b. The others are an unknown option, a stray
    // word, options lacking their value or given an empty one, and --tls, which takes no value
    // here although a settings file writes tls = yes.
    const QStringList bad[] = {
        {"csosn-host", "--server", "localhost"},
        {"csosn-host", "--server", "localhost:0"},
        {"csosn-host", "--server", "localhost:70000"},
        {"csosn-host", "--server", ":8211"},
        {"csosn-host", "--server", "a:1,b"},
        {"csosn-host", "--nao-existe"},
        {"csosn-host", "sobrando"},
        {"csosn-host", "--db"},
        {"csosn-host", "--db", ""},
        {"csosn-host", "--token-file"},
        {"csosn-host", "--tls=yes"},
        {"csosn-host", "--ca", ""},
        {"csosn-host", "-platform"},
    };
    for (const QStringList& args : bad)
        EXPECT_THROW(HostOptions::parse(args), Exception) << args.join(' ').toStdString();
}

namespace {

// Makes the missing folders first, since QFile does not create them. The file is closed when the
// function returns, which flushes the text before load reads it. ASSERT_TRUE needs a function
// returning void.
void write(const QString& path, const QByteArray& text) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
}

}  // namespace

// The settings come from the system's file, the user's file, the CSOSN_HOST_* variables and the
// command line, each later one winning; a file that is missing is skipped.
TEST(HostOptions, SettingsFilesAndVariablesComeBeforeTheCommandLine) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString system = dir.filePath("etc/host.conf"), user = dir.filePath("home/host.conf");
    // The mask stands in quotes so that its trailing space survives the reading; the quotes
    // themselves are not part of the value.
    write(system,
          "# the office's settings\n"
          "db = postgresql://csosn_leitura@db/csosn\n"
          "server = srv1:8211,srv2:8211\n"
          "product-mask = \"99.999;0; \"\n"
          "tls = yes\n");
    // Text after the # is a comment, so the value read is perto:8211 without the spaces before it.
    write(user, "server = perto:8211  # the clerk's own\n");
    // Loaded with the system's file alone and an empty environment, the mask is the file's; below,
    // the variable replaces it.
    EXPECT_EQ(HostOptions::load({"csosn-host"}, {{system}, {}}).productMask,
              QStringLiteral("99.999;0; "));
    QProcessEnvironment env;
    env.insert("CSOSN_HOST_PRODUCT_MASK", "9.9;0; ");
    env.insert("CSOSN_HOST_TOKEN_FILE", "/etc/csosn/token");
    // The order of the paths is their order of precedence, lowest first. The missing file stands
    // between the two real ones to show that reading goes on after it.
    const HostOptions::Sources sources{{system, dir.filePath("ausente.conf"), user}, env};

    // Each value shows a different source winning: the database and tls are set only in the
    // system's file, the server comes from the user's file, the mask and token file from the
    // variables, the screen from the command line. A later server list replaces the earlier one:
    // srv1 and srv2 are gone, not joined by perto.
    const HostOptions options = HostOptions::load({"csosn-host", "--open", "CSOSN"}, sources);
    EXPECT_EQ(options.database, QStringLiteral("postgresql://csosn_leitura@db/csosn"));
    EXPECT_EQ(options.servers, QStringList{QStringLiteral("perto:8211")});
    EXPECT_EQ(options.productMask, QStringLiteral("9.9;0; "));
    EXPECT_EQ(options.tokenFile, QStringLiteral("/etc/csosn/token"));
    EXPECT_TRUE(options.tls);
    EXPECT_EQ(options.openScreens, QStringList{QStringLiteral("CSOSN")});

    // The same sources again, now with a database and server on the command line, which win over
    // both files.
    const HostOptions commandLine =
        HostOptions::load({"csosn-host", "--db", "sqlite:/tmp/x.db", "--server", "cli:1"}, sources);
    EXPECT_EQ(commandLine.database, QStringLiteral("sqlite:/tmp/x.db"));
    EXPECT_EQ(commandLine.servers, QStringList{QStringLiteral("cli:1")});
}

// Whether the demo database exists depends on the machine running the test, so the expected value
// is worked out from the disk: the default location if its file is there, otherwise an empty
// string.
TEST(HostOptions, WithoutSettingsThereIsNoDatabaseUnlessTheDemoExists) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const HostOptions::Sources none{{dir.filePath("ausente.conf")}, QProcessEnvironment()};
    const HostOptions options = HostOptions::load({"csosn-host"}, none);
    // sizeof counts the closing null character, so 8 - 1 = 7 characters are cut and the bare file
    // path remains.
    const QString demo = HostOptions::defaultDatabase().mid(int(sizeof("sqlite:") - 1));
    EXPECT_EQ(options.database, QFile::exists(demo) ? HostOptions::defaultDatabase() : QString());
}

TEST(HostOptions, ABadSettingNamesItsFileAndLine) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const struct {
        const char* name;
        QByteArray text;
        const char* says;
    } cases[] = {
        {"no equals sign", "db = sqlite:/x.db\nserver\n", "linha 2: esperado NOME = VALOR"},
        {"unknown name", "listen = 0.0.0.0:8211\n", "listen não é um nome de configuração"},
        {"flag not yes or no", "tls = talvez\n", "tls espera yes ou no"},
        {"bad server", "server = semporta\n", "Endereço do servidor inválido"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath("host.conf");
        // Opening for writing empties the file, so the one path serves each case without text left
        // from the previous one.
        write(path, c.text);
        try {
            HostOptions::load({"csosn-host"}, {{path}, QProcessEnvironment()});
            ADD_FAILURE() << "accepted";
        } catch (const Exception& e) {
            EXPECT_TRUE(e.message().contains(QString::fromUtf8(c.says)))
                << e.message().toStdString();
        }
    }
}
