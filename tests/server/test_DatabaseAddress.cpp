// The server on PostgreSQL through each address form libpq reads, passed to it unchanged:
// several hosts (the first refusing), libpq's keyword=value form, a service of a service file
// with its own host list, and an address without a host (PGHOST/PGPORT). No form's password
// reaches the server's log.
#include "CaseName.h"
#include "DatabaseUrl.h"
#include "PacketCodec.h"
#include "ServerProcess.h"
#include "TestStore.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <QFile>
#include <QTemporaryDir>

namespace {

const char* const kRead =
    R"({"jsonrpc":"2.0","id":1,"method":"GetCSOSN","params":["01","T","S","01"]})";

struct AddressCase {
    const char* name;
    // The address and the environment, from the test database's host, port, name and user.
    QString (*address)(const DatabaseUrl& db);
    ServerProcess::Environment (*environment)(const DatabaseUrl& db, const QString& serviceFile);
};

// A port on which nothing listens: libpq moves on to the next host.
const QString kRefusing = QStringLiteral("127.0.0.1:1");

ServerProcess::Environment none(const DatabaseUrl&, const QString&) {
    return {};
}

const AddressCase kCases[] = {
    {"SeveralHostsTheFirstRefusing",
     [](const DatabaseUrl& db) {
         return QStringLiteral("postgresql://%1@%2,%3:%4/%5?target_session_attrs=read-write")
             .arg(db.user(), kRefusing, db.host())
             .arg(db.port())
             .arg(db.database());
     },
     none},
    {"KeywordFormWithAPassword",
     [](const DatabaseUrl& db) {
         return QStringLiteral(
                    "host=127.0.0.1,%1 port=1,%2 dbname=%3 user=%4 "
                    "password='pw Segredo-9'")
             .arg(db.host())
             .arg(db.port())
             .arg(db.database(), db.user());
     },
     none},
    {"ServiceWithItsHostList",
     [](const DatabaseUrl&) { return QStringLiteral("service=csosn_teste"); },
     [](const DatabaseUrl&, const QString& serviceFile) {
         return ServerProcess::Environment{{QStringLiteral("PGSERVICEFILE"), serviceFile}};
     }},
    {"NoHostTakesTheEnvironment",
     [](const DatabaseUrl& db) { return QStringLiteral("postgresql:///") + db.database(); },
     [](const DatabaseUrl& db, const QString&) {
         return ServerProcess::Environment{{QStringLiteral("PGHOST"), db.host()},
                                           {QStringLiteral("PGPORT"), QString::number(db.port())},
                                           {QStringLiteral("PGUSER"), db.user()}};
     }},
};

class DatabaseAddress : public ::testing::TestWithParam<AddressCase> {};

TEST_P(DatabaseAddress, TheServerServesThroughIt) {
    if (TestStore::postgresUrl().isEmpty())
        GTEST_SKIP() << TestStore::postgresSkipReason();
    TestStore store(TestStore::Kind::Postgres);
    const DatabaseUrl db = DatabaseUrl::parse(store.url());
    ASSERT_FALSE(db.host().isEmpty());
    ASSERT_GT(db.port(), 0);

    QTemporaryDir dir;
    const QString serviceFile = dir.filePath(QStringLiteral("pg_service.conf"));
    {
        QFile file(serviceFile);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(
            QStringLiteral("[csosn_teste]\nhost=127.0.0.1,%1\nport=1,%2\ndbname=%3\nuser=%4\n")
                .arg(db.host())
                .arg(db.port())
                .arg(db.database(), db.user())
                .toUtf8());
    }
    const QString address = GetParam().address(db);
    ServerProcess server({QStringLiteral("--db"), address},
                         GetParam().environment(db, serviceFile));
    httplib::Client client(server.host().toStdString(), server.port());
    const auto response = client.Post("/FIS41730.rdmCSOSN", kRead, "application/json");
    ASSERT_TRUE(response) << httplib::to_string(response.error());
    const PacketCodec::ServerResult result = PacketCodec::decodeRpcResponse(response->body);
    EXPECT_TRUE(result.ok) << result.message.toStdString() << "\n" << server.log().toStdString();
    EXPECT_GT(result.data->rowCount(), 0);
    server.stop();
    EXPECT_FALSE(server.log().contains(QStringLiteral("Segredo"))) << server.log().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Forms, DatabaseAddress, ::testing::ValuesIn(kCases), CaseName());

}  // namespace
