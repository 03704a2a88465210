// The csosn-server program itself, over loopback: health, calls, the token, the body limit,
// TLS, concurrent writers (also from two processes on one PostgreSQL database), shutdown.
#include "AssignmentRow.h"
#include "EachStoreTest.h"
#include "Eventually.h"
#include "PacketCodec.h"
#include "ProgramRun.h"
#include "ProgramVersion.h"
#include "ServerProcess.h"
#include "Store.h"
#include "TestCertificate.h"
#include "TestSeed.h"
#include "TestStore.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <QFile>
#include <QTemporaryDir>
#include <atomic>
#include <functional>
#include <latch>
#include <thread>

namespace {

using Kind = TestStore::Kind;

const std::string kPath = "/FIS41730.rdmCSOSN";

std::string call(const std::string& method, const std::string& params) {
    return "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"" + method + "\",\"params\":" + params + "}";
}

std::string insertCall(const AssignmentRow& a, const std::string& product) {
    return call("SetCSOSN",
                "[" + PacketCodec::encode(AssignmentRow::insert(a)) + ",\"\",\"" + product + "\"]");
}

httplib::Client client(const ServerProcess& server) {
    httplib::Client c(server.host().toStdString(), server.port());
    c.set_read_timeout(60, 0);
    return c;
}

// Clients that send the same insert at the same moment, each to the server serverFor(i) names.
struct RaceOutcome {
    int stored = 0;
    int duplicates = 0;  // answered "CSOSN_cad"
    int failures = 0;
};

RaceOutcome insertAtOnce(int clients, const std::string& body,
                         const std::function<const ServerProcess&(int)>& serverFor) {
    std::latch start(clients);
    std::atomic<int> stored{0}, duplicates{0}, failures{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < clients; ++i)
        threads.emplace_back([&, i] {
            auto c = client(serverFor(i));
            start.arrive_and_wait();
            auto response = c.Post(kPath, body, "application/json");
            if (!response || response->status != 200) {
                ++failures;
                return;
            }
            const auto result = PacketCodec::decodeRpcResponse(response->body);
            if (result.ok && result.data->rowCount() == 0)
                ++stored;
            else if (result.ok && result.data->text(0, 0) == u"CSOSN_cad")
                ++duplicates;
            else
                ++failures;
        });
    for (auto& t : threads) t.join();
    return {stored.load(), duplicates.load(), failures.load()};
}

PacketCodec::ServerResult post(const ServerProcess& server, const std::string& body) {
    auto c = client(server);
    auto response = c.Post(kPath, body, "application/json");
    if (!response)
        throw std::runtime_error("no answer: " + httplib::to_string(response.error()));
    EXPECT_EQ(response->status, 200);
    return PacketCodec::decodeRpcResponse(response->body);
}

// Writes a file into dir and returns its path.
QString settings(const QTemporaryDir& dir, const char* name, const char* text) {
    const QString path = dir.filePath(QString::fromLatin1(name));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text) < 0)
        throw std::runtime_error("cannot write " + path.toStdString());
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);  // secrets among them
    return path;
}

class ServerTest : public EachStoreTest {};

TEST_P(ServerTest, ServesHealthAndCallsAndStopsCleanly) {
    ServerProcess server({QStringLiteral("--db"), db->url()});
    auto c = client(server);
    auto health = c.Get("/health");
    ASSERT_TRUE(health);
    EXPECT_EQ(health->status, 200);

    const auto result = post(server, call("GetCSOSN", Seed::kSales.json()));
    ASSERT_TRUE(result.ok);
    const int rows = Seed::rowsOf(Seed::kSales);
    EXPECT_EQ(result.data->rowCount(), size_t(rows));

    auto missing = c.Get("/FIS41730.rdmOutro");
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->status, 404);

    EXPECT_EQ(server.stop(), 0);
    const QString log = server.log();
    EXPECT_TRUE(log.contains(u"GetCSOSN")) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("ok, %1 registros").arg(rows))) << log.toStdString();
    EXPECT_TRUE(log.contains(u"encerrado")) << log.toStdString();
}

TEST_P(ServerTest, SixteenClientsInsertingOneKeyStoreOneRecord) {
    ServerProcess server({QStringLiteral("--db"), db->url()});
    AssignmentRow a;
    a.product = Seed::kFreeProduct;
    a.group = Seed::kCleaningGroup;
    const std::string body = insertCall(a, Seed::kFreeProduct.toStdString());
    const int before = db->count();

    constexpr int kClients = 16;
    const RaceOutcome outcome =
        insertAtOnce(kClients, body, [&](int) -> const ServerProcess& { return server; });
    EXPECT_EQ(outcome.stored, 1);
    EXPECT_EQ(outcome.duplicates, kClients - 1);
    EXPECT_EQ(outcome.failures, 0) << server.log().toStdString();
    EXPECT_EQ(db->count(), before + 1);
}

TEST_P(ServerTest, BodiesOverTheLimitAreRefusedAndTheServerGoesOn) {
    ServerProcess server(
        {QStringLiteral("--db"), db->url(), QStringLiteral("--max-body"), QStringLiteral("65536")});
    const QStringList before = db->snapshot();
    AssignmentRow a;
    a.registration = QString(2 << 20, u'x');  // a 2 MiB value
    {
        auto c = client(server);
        auto response = c.Post(kPath, insertCall(a, ""), "application/json");
        // The server answers 413 without reading the body; the client may see the connection
        // close before it reads the answer.
        if (response) {
            EXPECT_EQ(response->status, 413);
        }
    }
    EXPECT_TRUE(server.running());
    EXPECT_TRUE(post(server, call("GetCSOSN", "[\"01\",\"T\",\"S\",\"01\"]")).ok);
    EXPECT_EQ(db->snapshot(), before);
}

CSOSN_ON_EACH_STORE(ServerTest);

TEST(ServerProcessTest, EveryRequestNeedsTheTokenWhenOneIsSet) {
    TestStore db(Kind::Sqlite);
    const QString token = QStringLiteral("s3cr3t-Token_42-0123456789abcdefgh");
    // From the environment, so that it never appears on a command line.
    ServerProcess server({QStringLiteral("--db"), db.url()},
                         {{QStringLiteral("CSOSN_SERVER_TOKEN"), token}});
    const std::string body = call("GetCSOSN", "[\"01\",\"T\",\"S\",\"01\"]");
    struct Case {
        const char* name;
        httplib::Headers headers;
        int status;
    };
    const Case cases[] = {
        {"no header", {}, 401},
        {"wrong token", {{"Authorization", "Bearer s3cr3t-Token_43"}}, 401},
        {"prefix of the token", {{"Authorization", "Bearer s3cr3t"}}, 401},
        {"other scheme", {{"Authorization", "Basic czNjcjN0LVRva2VuXzQy"}}, 401},
        {"right token", {{"Authorization", "Bearer " + token.toStdString()}}, 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto http = client(server);
        auto response = http.Post(kPath, c.headers, body, "application/json");
        ASSERT_TRUE(response);
        EXPECT_EQ(response->status, c.status);
        auto health = http.Get("/health", c.headers);
        ASSERT_TRUE(health);
        EXPECT_EQ(health->status, c.status);
    }
    server.stop();
    EXPECT_FALSE(server.log().contains(token));
    EXPECT_TRUE(server.log().contains(u"401"));
}

TEST(ServerProcessTest, PostgresPasswordIsNeverLogged) {
    if (TestStore::postgresUrl().isEmpty())
        GTEST_SKIP() << TestStore::postgresSkipReason();
    TestStore db(Kind::Postgres);
    // A password that the throwaway server (trust authentication) ignores, unless the run's
    // address has one of its own.
    QString url = db.url();
    const qsizetype userStart = url.indexOf(u"://") + 3;
    const qsizetype at = url.indexOf(u'@');
    ASSERT_GT(at, userStart);
    if (!url.mid(userStart, at - userStart).contains(u':'))
        url.insert(at, QStringLiteral(":pw-Segredo-9"));
    const QString password = DatabaseUrl::parse(url).password();
    ServerProcess server({QStringLiteral("--db"), url});
    EXPECT_TRUE(post(server, call("GetCSOSN", "[\"01\",\"T\",\"S\",\"01\"]")).ok);
    // Nor left readable in the process list.
    QFile commandLine(QStringLiteral("/proc/%1/cmdline").arg(server.pid()));
    ASSERT_TRUE(commandLine.open(QIODevice::ReadOnly));
    EXPECT_FALSE(QString::fromUtf8(commandLine.readAll()).contains(password));
    server.stop();
    EXPECT_FALSE(server.log().contains(password)) << server.log().toStdString();
    EXPECT_TRUE(server.log().contains(u"***")) << server.log().toStdString();
}

// The database ends the server's idle connections (a restart, an administrator): the next
// calls open new ones, a write of one change included (it runs as one autocommitted statement,
// which is not sent again once sent), instead of failing on a connection already dead.
TEST(ServerProcessTest, CallsAfterThePostgresConnectionsEndedOpenNewOnes) {
    if (TestStore::postgresUrl().isEmpty())
        GTEST_SKIP() << TestStore::postgresSkipReason();
    TestStore db(Kind::Postgres);
    ServerProcess server(
        {QStringLiteral("--db"), db.url(), QStringLiteral("--threads"), QStringLiteral("1")});
    Store admin(DatabaseUrl::parse(db.url()));
    const auto endServerConnections = [&] {
        const QString others = QStringLiteral(
            "FROM pg_stat_activity WHERE application_name = 'csosn-server' AND "
            "datname = current_database() AND pid <> pg_backend_pid()");
        admin.execDirect(QStringLiteral("SELECT pg_terminate_backend(pid) ") + others);
        const bool ended = eventually([&] {
            long long left = 0;
            admin.select(QStringLiteral("SELECT count(*) ") + others, {},
                         [&](const SqlRow& row) { left = row.number(0); });
            return left == 0;
        });
        ASSERT_TRUE(ended) << "the server's database connections did not end";
    };
    const std::string get = call("GetCSOSN", "[\"01\",\"T\",\"S\",\"01\"]");
    const int before = db.count();
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(post(server, get).ok);  // the worker holds a connection
        endServerConnections();
        AssignmentRow a;
        a.product = Seed::kFreeProducts[i];
        a.group = Seed::kCleaningGroup;
        const PacketCodec::ServerResult stored =
            post(server, insertCall(a, Seed::kFreeProducts[i].toStdString()));
        ASSERT_TRUE(stored.ok) << stored.message.toStdString() << server.log().toStdString();
        EXPECT_EQ(stored.data->rowCount(), 0);
        endServerConnections();
        EXPECT_TRUE(post(server, get).ok);
    }
    EXPECT_EQ(db.count(), before + 2);
}

TEST(ServerProcessTest, TwoServersOnOnePostgresDatabaseStoreOneRecordOfAKey) {
    if (TestStore::postgresUrl().isEmpty())
        GTEST_SKIP() << TestStore::postgresSkipReason();
    TestStore db(Kind::Postgres);
    ServerProcess first({QStringLiteral("--db"), db.url(), QStringLiteral("--quiet")});
    ServerProcess second({QStringLiteral("--db"), db.url(), QStringLiteral("--quiet")});
    AssignmentRow a;
    a.registration = Seed::kBranch;
    a.operationType = Seed::kSecondExitOperation;  // a key the seed does not hold
    const std::string body = insertCall(a, "");
    const int before = db.count();

    constexpr int kClients = 16;
    const RaceOutcome outcome = insertAtOnce(
        kClients, body, [&](int i) -> const ServerProcess& { return i % 2 ? first : second; });
    EXPECT_EQ(outcome.stored, 1);
    EXPECT_EQ(outcome.duplicates, kClients - 1);
    EXPECT_EQ(outcome.failures, 0);
    EXPECT_EQ(db.count(), before + 1);
}

TEST(ServerProcessTest, ServesHttpsWithItsCertificate) {
    TestStore db(Kind::Sqlite);
    QTemporaryDir dir;
    const QString cert = dir.filePath(QStringLiteral("server.pem")),
                  key = dir.filePath(QStringLiteral("server.key"));
    writeCertificate(cert, key);
    ServerProcess server({QStringLiteral("--db"), db.url(), QStringLiteral("--cert"), cert,
                          QStringLiteral("--key"), key});

    httplib::SSLClient tls(server.host().toStdString(), server.port());
    tls.set_ca_cert_path(cert.toStdString());
    tls.enable_server_certificate_verification(true);
    auto response = tls.Post(kPath, call("GetCSOSN", Seed::kSales.json()), "application/json");
    ASSERT_TRUE(response) << httplib::to_string(response.error());
    EXPECT_EQ(response->status, 200);
    EXPECT_EQ(PacketCodec::decodeRpcResponse(response->body).data->rowCount(),
              size_t(Seed::rowsOf(Seed::kSales)));

    auto plain = client(server).Get("/health");
    EXPECT_FALSE(plain && plain->status == 200);
}

// The settings file gives what the command line does not; the token comes from its file and
// never shows in the log.
TEST(ServerProcessTest, TakesItsSettingsFromAFileAndTheTokenFromItsFile) {
    TestStore db(Kind::Sqlite);
    QTemporaryDir dir;
    const QString token = settings(dir, "token", "t0ken-from-a-file-0123456789abcdefgh\n");
    const QString conf =
        settings(dir, "server.conf",
                 ("# the service's settings\n"
                  "db = " +
                  db.url().toStdString() + "\ntoken-file = " + token.toStdString() +
                  "   # beside it\n\nthreads = 4\nquiet = no\n")
                     .c_str());
    ServerProcess server({QStringLiteral("--config"), conf});
    const std::string body = call("GetCSOSN", "[\"01\",\"T\",\"S\",\"01\"]");
    auto http = client(server);
    auto refused = http.Post(kPath, body, "application/json");
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 401);
    auto served =
        http.Post(kPath, {{"Authorization", "Bearer t0ken-from-a-file-0123456789abcdefgh"}}, body,
                  "application/json");
    ASSERT_TRUE(served);
    EXPECT_EQ(served->status, 200);
    EXPECT_EQ(server.stop(), 0);
    EXPECT_FALSE(server.log().contains(u"t0ken-from-a-file"));
}

// Under a service manager the server says when it accepts calls and when it stops, and a
// SIGTERM ends it cleanly.
TEST(ServerProcessTest, TellsTheServiceManagerWhenReadyAndWhenStopping) {
    TestStore db(Kind::Sqlite);
    QTemporaryDir dir;
    const std::string path = dir.filePath(QStringLiteral("notify")).toStdString();
    const int socket = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(socket, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(path.size(), sizeof address.sun_path);
    std::copy(path.begin(), path.end(), address.sun_path);
    ASSERT_EQ(::bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    const timeval wait{10, 0};
    setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    auto receive = [&] {
        char buffer[512];
        const ssize_t n = recv(socket, buffer, sizeof buffer, 0);
        return n > 0 ? std::string(buffer, size_t(n)) : std::string();
    };

    ServerProcess server({QStringLiteral("--db"), db.url()},
                         {{QStringLiteral("NOTIFY_SOCKET"), QString::fromStdString(path)}});
    const std::string ready = receive();
    EXPECT_EQ(ready.rfind("READY=1\n", 0), 0u) << ready;
    EXPECT_NE(ready.find("STATUS=atendendo em http://127.0.0.1:" + std::to_string(server.port())),
              std::string::npos)
        << ready;
    EXPECT_EQ(server.stop(), 0);
    EXPECT_EQ(receive(), "STOPPING=1");
    ::close(socket);
}

TEST(ServerProcessTest, RefusesToStartOnABadCommandLineOrAMissingDatabase) {
    QTemporaryDir dir;
    // Secret files by mode: 0666 could be rewritten by anyone, 0644 read by anyone.
    auto secret = [&](const char* name, QFileDevice::Permissions mode) {
        const QString path = settings(dir, name, "0123456789abcdef0123456789abcdef\n");
        QFile::setPermissions(path, mode);
        return path;
    };
    const auto everyone = QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                          QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                          QFileDevice::ReadOther | QFileDevice::WriteOther;
    const auto readable = QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                          QFileDevice::ReadGroup | QFileDevice::ReadOther;
    const QString missingDb = "sqlite:" + dir.filePath(QStringLiteral("none.db"));
    struct Case {
        QStringList arguments;
        int status;
        const char* message;
    };
    const Case cases[] = {
        {{"--listen", "127.0.0.1:0"}, 2, "Informe o banco de dados com --db."},
        {{"--db", "sqlite:x", "--listen", "127.0.0.1"}, 2, "--listen espera ENDERECO:PORTA"},
        {{"--db", "mysql://x/y"}, 1, "Endereço de banco de dados inválido"},
        {{"--db", "sqlite:" + dir.filePath(QStringLiteral("none.db")), "--listen", "127.0.0.1:0"},
         1,
         "não existe; crie-o com --init-schema"},
        {{"--db", "sqlite:x", "--cert", "a.pem"}, 2, "informe --cert e --key"},
        {{"--frobnicate"}, 2, "Opção desconhecida: --frobnicate"},
        {{"--config", dir.filePath(QStringLiteral("none.conf"))},
         2,
         "Não foi possível ler o arquivo de configuração"},
        {{"--config", settings(dir, "bad.conf", "db sqlite:x\n")},
         2,
         "linha 1: esperado NOME = VALOR"},
        {{"--config", settings(dir, "flag.conf", "db = sqlite:x\nquiet = talvez\n")},
         2,
         "linha 2: quiet espera yes ou no"},
        {{"--db", "sqlite:x", "--token-file", settings(dir, "empty.token", "\n")}, 2, "está vazio"},
        {{"--db", "sqlite:x", "--token-file", dir.filePath(QStringLiteral("none"))},
         2,
         "Não foi possível ler o arquivo do token"},
        {{"--db", "sqlite:x", "--token", "curto-demais"},
         2,
         "O token de serviço tem 12 caracteres; use um de ao menos 32"},
        {{"--db", "sqlite:x", "--token-file", secret("open.token", everyone)},
         2,
         "pode ser alterado por outros usuários"},
        {{"--db", "sqlite:x", "--cert", "a.pem", "--key", secret("open.key", everyone)},
         2,
         "modo 0666) e não foi aceito"},
        {{"--db", missingDb, "--token-file", secret("read.token", readable)},
         1,
         "pode ser lido por todos os usuários"},
        // Help and version answer without a database, whatever else is given.
        {{"--help", "--config", dir.filePath(QStringLiteral("none.conf"))},
         0,
         "CSOSN_SERVER_TOKEN"},
        {{"--version"}, 0, "csosn-server " CSOSN_PROGRAM_VERSION "\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(u' ').toStdString());
        const ProgramRun run = runProgram(ServerProcess::binary(), c.arguments);
        EXPECT_EQ(run.exitCode, c.status);
        const QString output = run.out + run.err;
        EXPECT_TRUE(output.contains(QString::fromUtf8(c.message))) << output.toStdString();
    }
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("none.db"))));
}

}  // namespace
