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
    EXPECT_TRUE(pg.connectOptions().contains(QStringLiteral("sslmode='require'")));
    EXPECT_TRUE(pg.connectOptions().contains(QStringLiteral("connect_timeout='5'")));
    EXPECT_FALSE(pg.connectOptions().contains(QStringLiteral("gr3do")));
    EXPECT_EQ(pg.redacted(), QStringLiteral("postgresql://fiscal:***@db.local:5433/erp"));
    EXPECT_EQ(pg.withDatabase(QStringLiteral("outro")).database(), QStringLiteral("outro"));

    const DatabaseUrl socket =
        DatabaseUrl::parse(QStringLiteral("postgres:///erp?host=/run/postgresql"));
    EXPECT_EQ(socket.host(), QStringLiteral("/run/postgresql"));
    EXPECT_EQ(socket.port(), -1) << "no port: libpq's own default or PGPORT";
    EXPECT_TRUE(socket.connectOptions().isEmpty());
    EXPECT_EQ(socket.redacted(), QStringLiteral("postgresql:///erp?host=/run/postgresql"));

    // Refused with a message that never repeats the password: what libpq does not read
    // (unknown options, odd keys, a keyword without its value), and a ';' in an option, which
    // the lookups' driver would turn into a blank.
    for (const char* bad :
         {"", "  ", "sqlite:", "mysql://h/db", "postgresql://u:segredo@h/db?x=a",
          "postgresql://u:segredo@h/db?Host=x", "host=h password=segredo dbname",
          "password=segredo nonsense=1", "postgresql://u:segredo@h/db?application_name=a;b"}) {
        const QString message = failureOf(QString::fromUtf8(bad));
        EXPECT_NE(message, QStringLiteral("(nothing raised)")) << bad;
        EXPECT_FALSE(message.contains(QStringLiteral("segredo"))) << message.toStdString();
    }
}

// Every address form libpq reads reaches it unchanged: several hosts with their ports and
// target_session_attrs, the keyword=value form, a service, and no host at all (PGHOST).
TEST(DatabaseUrl, TakesEveryFormLibpqReads) {
    const DatabaseUrl hosts = DatabaseUrl::parse(QStringLiteral(
        "postgresql://fiscal:segredo@db1:5432,db2:5433/erp?target_session_attrs=read-write"));
    EXPECT_EQ(hosts.host(), QStringLiteral("db1,db2"));
    EXPECT_EQ(hosts.port(), -1) << "two ports travel as an option";
    EXPECT_EQ(hosts.parameter("port"), QStringLiteral("5432,5433"));
    EXPECT_TRUE(hosts.connectOptions().contains(QStringLiteral("port='5432,5433'")));
    EXPECT_TRUE(
        hosts.connectOptions().contains(QStringLiteral("target_session_attrs='read-write'")));
    EXPECT_EQ(hosts.redacted(), QStringLiteral("postgresql://fiscal:***@db1:5432,db2:5433/erp"
                                               "?target_session_attrs=read-write"));

    const DatabaseUrl keywords = DatabaseUrl::parse(
        QStringLiteral("host=db1,db2 port=5432 dbname=erp user=fiscal password='se gredo' "
                       "options='-c search_path=fiscal' application_name=o\\'brien"));
    EXPECT_EQ(keywords.engine(), DatabaseUrl::Engine::Postgres);
    EXPECT_EQ(keywords.password(), QStringLiteral("se gredo"));
    EXPECT_EQ(keywords.port(), 5432);
    EXPECT_EQ(keywords.redacted(), QStringLiteral("postgresql://fiscal:***@db1:5432,db2:5432/erp"));
    // Each value quoted for the lookups' driver: a blank or a quote cannot add a parameter.
    EXPECT_TRUE(
        keywords.connectOptions().contains(QStringLiteral("options='-c search_path=fiscal'")));
    EXPECT_TRUE(keywords.connectOptions().contains(QStringLiteral("application_name='o\\'brien'")))
        << keywords.connectOptions().toStdString();

    const DatabaseUrl service = DatabaseUrl::parse(QStringLiteral("service=fiscal"));
    EXPECT_TRUE(service.host().isEmpty()) << "the service file's hosts are libpq's to read";
    EXPECT_EQ(service.parameters(), (DatabaseUrl::Parameters{{"service", "fiscal"}}));
    EXPECT_EQ(service.redacted(), QStringLiteral("postgresql:///?service=fiscal"));

    const DatabaseUrl environment = DatabaseUrl::parse(QStringLiteral("postgresql:///erp"));
    EXPECT_TRUE(environment.host().isEmpty());
    EXPECT_EQ(environment.database(), QStringLiteral("erp"));

    // A file whose name merely holds a '=' is still a SQLite file when it says so.
    EXPECT_EQ(DatabaseUrl::parse(QStringLiteral("sqlite:host=x.db")).path(),
              QStringLiteral("host=x.db"));
}
