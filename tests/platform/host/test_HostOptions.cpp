/*
 * Hands argument lists, program name first, to HostOptions::parse and compares the fields it fills
 * in, then checks the help text and the lists that must be refused. Values are compared as parsed,
 * so the servers and paths named here need not exist. A refused list has to end in an Exception,
 * not in an options object with gaps.
 */
#include "Exception.h"
#include "HostOptions.h"

#include <gtest/gtest.h>

TEST(HostOptions, ReadsTheCommandLine) {
    const HostOptions options = HostOptions::parse(
        {"csosn-host", "--db", "postgresql://fiscal@db/erp", "--server", "10.0.0.5:8211", "--open",
         "csosn", "--product-mask", "99.99;0; ", "--package", "/opt/pacotes/libcsosn.so"});
    EXPECT_EQ(options.database, QStringLiteral("postgresql://fiscal@db/erp"));
    EXPECT_EQ(options.servers, QStringList{QStringLiteral("10.0.0.5:8211")});
    // The screen name comes back in upper case: csosn is given, CSOSN is stored.
    EXPECT_EQ(options.openScreens, QStringList{QStringLiteral("CSOSN")});
    // The mask's trailing space is part of the value; trimming the argument would break this.
    EXPECT_EQ(options.productMask, QStringLiteral("99.99;0; "));
    EXPECT_EQ(options.packagePath, QStringLiteral("/opt/pacotes/libcsosn.so"));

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
    // -platform takes the next argument with it: were offscreen not skipped too, it would be
    // refused as a stray word, as sobrando is below.
    const HostOptions options = HostOptions::parse(
        {"csosn-host", "--token-file=/etc/csosn/token", "--ca", "/etc/csosn/ca.pem", "-platform",
         "offscreen", "--style=fusion", "-reverse", "--server=srv:9000,srv2:9000"});
    EXPECT_EQ(options.tokenFile, QStringLiteral("/etc/csosn/token"));
    EXPECT_TRUE(options.tls);  // --ca implies it
    EXPECT_EQ(options.caFile, QStringLiteral("/etc/csosn/ca.pem"));
    EXPECT_EQ(options.servers,
              (QStringList{QStringLiteral("srv:9000"), QStringLiteral("srv2:9000")}));

    const HostOptions tls = HostOptions::parse({"csosn-host", "--tls"});
    EXPECT_TRUE(tls.tls);
    EXPECT_TRUE(tls.caFile.isEmpty());
    EXPECT_TRUE(HostOptions::parse({"csosn-host", "--version"}).versionRequested);
    EXPECT_TRUE(HostOptions::parse({"csosn-host", "-h"}).helpRequested);
}

// The help names every option and every variable the host reads, with the defaults.
TEST(HostOptions, HelpListsEveryOptionAndVariable) {
    const QString help = HostOptions::usage();
    for (const char* word :
         {"--db", "--server", "--token-file", "--tls", "--ca", "--open", "--product-mask",
          "--package", "--version", "--help", "CSOSN_SERVER", "CSOSN_SERVER_TOKEN",
          "CSOSN_SERVER_TLS", "CSOSN_SERVER_CA", "PGPASSWORD", "127.0.0.1:8211", "9.99.999;0; "})
        EXPECT_TRUE(help.contains(QString::fromUtf8(word))) << word;
    EXPECT_TRUE(help.contains(HostOptions::defaultDatabase()));
}

TEST(HostOptions, RefusesBadCommandLines) {
    // Ports 0 and 70000 lie outside 1 to 65535, and a:1,b fails on its second entry, which has no
    // port. A missing value is refused, for --db and --ca an empty one as well, while --tls is a
    // plain switch and does not accept =yes.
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
