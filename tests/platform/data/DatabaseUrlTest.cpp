#include "DatabaseUrl.h"

#include "Exception.h"

#include <gtest/gtest.h>

namespace {

QString failureOf(const QString& text) {
    try {
        DatabaseUrl::parse(text);
    } catch (const Exception& e) {
        return e.message();
    }
    return QStringLiteral("(nothing raised)");
}

}  // namespace

TEST(DatabaseUrl, ParsesBothEnginesAndNeverShowsThePassword) {
    const DatabaseUrl file = DatabaseUrl::parse(QStringLiteral("sqlite:/tmp/a b.db"));
    EXPECT_TRUE(file.isSqlite());
    EXPECT_EQ(file.path(), QStringLiteral("/tmp/a b.db"));
    EXPECT_EQ(DatabaseUrl::parse(QStringLiteral("/tmp/x.db")).path(), QStringLiteral("/tmp/x.db"));
    EXPECT_EQ(DatabaseUrl::parse(QStringLiteral("sqlite:///tmp/x.db")).path(),
              QStringLiteral("/tmp/x.db"));

    const DatabaseUrl pg = DatabaseUrl::parse(QStringLiteral(
        "postgresql://fiscal:s%40gr3do@db.local:5433/erp?sslmode=require&connect_timeout=5"));
    EXPECT_EQ(pg.engine(), DatabaseUrl::Engine::Postgres);
    EXPECT_EQ(pg.host(), QStringLiteral("db.local"));
    EXPECT_EQ(pg.port(), 5433);
    EXPECT_EQ(pg.user(), QStringLiteral("fiscal"));
    EXPECT_EQ(pg.password(), QStringLiteral("s@gr3do"));
    EXPECT_EQ(pg.database(), QStringLiteral("erp"));
    EXPECT_EQ(pg.connectOptions(), QStringLiteral("sslmode=require;connect_timeout=5"));
    EXPECT_EQ(pg.redacted(), QStringLiteral("postgresql://fiscal:***@db.local:5433/erp"));
    EXPECT_EQ(pg.withDatabase(QStringLiteral("outro")).database(), QStringLiteral("outro"));

    const DatabaseUrl socket =
        DatabaseUrl::parse(QStringLiteral("postgres:///erp?host=/run/postgresql"));
    EXPECT_EQ(socket.host(), QStringLiteral("/run/postgresql"));
    EXPECT_EQ(socket.port(), 5432);
    EXPECT_TRUE(socket.connectOptions().isEmpty());
    EXPECT_EQ(socket.redacted(), QStringLiteral("postgresql://:5432/erp?host=/run/postgresql"));

    // Refused with a message that never repeats the password; options that could change the
    // connection string (a ';', a blank, a quote, odd key characters) are refused too.
    for (const char* bad :
         {"", "  ", "sqlite:", "mysql://h/db", "postgresql://h:5432/",
          "postgresql://u:segredo@h/db?x=a;y=b", "postgresql://u:segredo@h/db?options=a b",
          "postgresql://u:segredo@h/db?Host=x", "postgresql:///db"}) {
        const QString message = failureOf(QString::fromUtf8(bad));
        EXPECT_NE(message, QStringLiteral("(nothing raised)")) << bad;
        EXPECT_FALSE(message.contains(QStringLiteral("segredo"))) << message.toStdString();
    }
}
