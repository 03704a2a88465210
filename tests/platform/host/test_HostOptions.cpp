#include "Exception.h"
#include "HostOptions.h"

#include <gtest/gtest.h>

TEST(HostOptions, ReadsTheCommandLine) {
    const HostOptions options = HostOptions::parse(
        {"csosn-host", "--db", "postgresql://fiscal@db/erp", "--server", "10.0.0.5:8211", "--open",
         "csosn", "--product-mask", "99.99;0; ", "--package", "/opt/pacotes/libcsosn.so"});
    EXPECT_EQ(options.database, QStringLiteral("postgresql://fiscal@db/erp"));
    EXPECT_EQ(options.serverHost, QStringLiteral("10.0.0.5"));
    EXPECT_EQ(options.serverPort, 8211);
    EXPECT_EQ(options.openScreens, QStringList{QStringLiteral("CSOSN")});
    EXPECT_EQ(options.productMask, QStringLiteral("99.99;0; "));
    EXPECT_EQ(options.packagePath, QStringLiteral("/opt/pacotes/libcsosn.so"));

    const HostOptions defaults = HostOptions::parse({"csosn-host"});
    EXPECT_EQ(defaults.database, HostOptions::defaultDatabase());
    EXPECT_TRUE(defaults.database.startsWith(QStringLiteral("sqlite:")));
    EXPECT_TRUE(defaults.serverHost.isEmpty());
    EXPECT_TRUE(defaults.openScreens.isEmpty());
    EXPECT_TRUE(defaults.productMask.isEmpty());
    EXPECT_FALSE(defaults.helpRequested);
}

TEST(HostOptions, RefusesBadCommandLines) {
    const QStringList bad[] = {
        {"csosn-host", "--server", "localhost"},
        {"csosn-host", "--server", "localhost:0"},
        {"csosn-host", "--server", "localhost:70000"},
        {"csosn-host", "--server", ":8211"},
        {"csosn-host", "--nao-existe"},
        {"csosn-host", "sobrando"},
        {"csosn-host", "--db"},
    };
    for (const QStringList& args : bad)
        EXPECT_THROW(HostOptions::parse(args), Exception) << args.join(' ').toStdString();
}
