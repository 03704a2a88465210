// csosn-server's administrator commands (user ..., audit --csv) and what the running server
// makes of them: logins over HTTP, the refusal to listen beyond loopback without any
// credential, and the password kept out of its log.
#include "AssignmentRow.h"
#include "EachStoreTest.h"
#include "Eventually.h"
#include "PacketCodec.h"
#include "ProgramRun.h"
#include "ServerProcess.h"
#include "Store.h"
#include "TestSeed.h"
#include "TestStore.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <sys/wait.h>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <algorithm>
#include <latch>
#include <thread>
#include <vector>

namespace {

using Kind = TestStore::Kind;

// Reaches the commands only through a file. The tests then make sure that it shows up neither in
// the user list nor in the server's log.
const QByteArray kPassword = "s3nha-do-admin";

// Runs the server's program to its end and returns its exit code and output, so it suits commands
// and refused starts. A server that should keep running is started as a ServerProcess instead.
ProgramRun run(const QStringList& arguments) {
    return runProgram(ServerProcess::binary(), arguments);
}

// Fixture for tests that run the real program. Commands and servers are processes of their own and
// share with the test only the database behind db->url(), so what one of them changes must reach
// the others through it.
class AdminTest : public EachStoreTest {
protected:
    void SetUp() override {
        EachStoreTest::SetUp();
        // A skip in the base SetUp returns only from that function, so without this check the rest
        // would run for a store that is not there.
        if (IsSkipped())
            return;
        passwordFile = dir.filePath(QStringLiteral("senha"));
        QFile f(passwordFile);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The line ends in a newline, as a text editor would leave it. Later logins send the
        // password without one, so the command must not take the newline as part of it.
        f.write(kPassword + '\n');
        // Open to the owner only, because the command refuses a password file that others may
        // write to. The file is flushed and closed when f goes out of scope at the end of SetUp.
        f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }

    // Runs one user command on the test's database; words are what follows "user" on the command
    // line.
    ProgramRun user(const QStringList& words) {
        return run(QStringList{QStringLiteral("--db"), db->url(), QStringLiteral("user")} + words);
    }

    // Removed with all it holds when the fixture goes, password files included.
    QTemporaryDir dir;
    QString passwordFile;
};

TEST_P(AdminTest, UsersAreManagedFromTheCommandLine) {
    const QString pf = QStringLiteral("--password-file");
    EXPECT_EQ(user({"add", "maria", "--role", "administrador", pf, passwordFile}).exitCode, 0);
    EXPECT_EQ(user({"add", "joao", "--role", "consulta", pf, passwordFile}).exitCode, 0);

    // A password file anyone may rewrite.
    const QString openPasswordFile = dir.filePath(QStringLiteral("senha-aberta"));
    ASSERT_TRUE(QFile::copy(passwordFile, openPasswordFile));
    // QFile::copy takes over the permissions of the source, so the copy starts out as closed as
    // the original and has to be opened up afterwards.
    QFile::setPermissions(openPasswordFile, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                QFileDevice::ReadOther | QFileDevice::WriteOther);
    // message is only a piece of the expected text, looked for in the error output. The exit code
    // just has to differ from 0.
    struct Refusal {
        QStringList words;
        const char* message;
    };
    // Each row has one thing wrong: a name taken, an unknown role, a password given openly, none
    // given, a bad name, a missing user, an unknown command, a file open to others. "outro" must
    // therefore never come to exist, which the list below confirms.
    const Refusal refusals[] = {
        {{"add", "maria", "--role", "consulta", pf, passwordFile}, "já existe"},
        {{"add", "outro", "--role", "chefe", pf, passwordFile}, "Perfil desconhecido"},
        {{"add", "outro", "--role", "consulta", "--password", "abc12345"}, "linha de comando"},
        {{"add", "outro", "--role", "consulta"}, "--password-file"},  // no terminal here
        {{"add", "nome com espaço", "--role", "consulta", pf, passwordFile}, "inválido"},
        {{"role", "ninguem", "consulta"}, "não existe"},
        {{"remove", "maria"}, "user espera"},
        {{"add", "outro", "--role", "consulta", pf, openPasswordFile},
         "pode ser alterado por outros usuários"},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.words.join(u' ').toStdString());
        const ProgramRun refused = user(r.words);
        EXPECT_NE(refused.exitCode, 0);
        EXPECT_TRUE(refused.err.contains(QString::fromUtf8(r.message)))
            << refused.err.toStdString();
    }

    EXPECT_EQ(user({"role", "joao", "manutencao"}).exitCode, 0);
    EXPECT_EQ(user({"disable", "maria"}).exitCode, 0);
    const ProgramRun list = user({"list"});
    EXPECT_EQ(list.exitCode, 0);
    const QStringList lines = list.out.split(u'\n', Qt::SkipEmptyParts);
    // Exactly two users, so none of the refused commands left one behind. Joao comes first
    // although maria was added before him: the list goes by name and not by the order of adding.
    ASSERT_EQ(lines.size(), 2) << list.out.toStdString();
    EXPECT_TRUE(lines[0].startsWith(u"joao\tmanutencao\tativo")) << lines[0].toStdString();
    // Disabling keeps the user, with the role, in the list; only the state changes.
    EXPECT_TRUE(lines[1].startsWith(u"maria\tadministrador\tdesativado")) << lines[1].toStdString();
    EXPECT_FALSE(list.out.contains(QString::fromLatin1(kPassword)));
}

// Here the user exists before the server starts;
// AUserAddedWhileTheServerRunsIsAskedForByItsNextCall covers the other order. The same read is
// sent without and then with the token, so only the credential can explain the different answers.
TEST_P(AdminTest, TheServerAsksForALoginOnceUsersExist) {
    ASSERT_EQ(
        user({"add", "maria", "--role", "manutencao", "--password-file", passwordFile}).exitCode,
        0);
    ServerProcess server({QStringLiteral("--db"), db->url()});
    httplib::Client c(server.host().toStdString(), server.port());
    const std::string get =
        R"({"jsonrpc":"2.0","id":1,"method":"GetCSOSN","params":["01","T","S","01"]})";

    auto refused = c.Post("/FIS41730.rdmCSOSN", get, "application/json");
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 401);
    // HTTP asks that a 401 name the scheme to use, and the token is sent back under that same
    // scheme below.
    EXPECT_EQ(refused->get_header_value("WWW-Authenticate"), "Bearer");
    // The health page follows the same rule as the calls: 401 without a session, 200 with one.
    auto health = c.Get("/health");
    ASSERT_TRUE(health);
    EXPECT_EQ(health->status, 401);
    EXPECT_NE(health->body.find("\"login\":true"), std::string::npos) << health->body;

    const std::string login = R"({"jsonrpc":"2.0","id":2,"method":"Login","params":["maria",")" +
                              kPassword.toStdString() + "\"]}";
    auto answer = c.Post("/FIS41730.rdmCSOSN", login, "application/json");
    ASSERT_TRUE(answer);
    const QJsonObject result = QJsonDocument::fromJson(QByteArray::fromStdString(answer->body))
                                   .object()["result"]
                                   .toObject();
    ASSERT_TRUE(result["ok"].toBool()) << answer->body;
    const std::string token = result["token"].toString().toStdString();

    httplib::Headers bearer{{"Authorization", "Bearer " + token}};
    auto served = c.Post("/FIS41730.rdmCSOSN", bearer, get, "application/json");
    ASSERT_TRUE(served);
    EXPECT_EQ(served->status, 200);
    // JSON-RPC can carry an error inside an HTTP 200, so the body has to be decoded as well before
    // the call counts as served.
    EXPECT_TRUE(PacketCodec::decodeRpcResponse(served->body).ok);
    auto healthy = c.Get("/health", bearer);
    ASSERT_TRUE(healthy);
    EXPECT_EQ(healthy->status, 200);

    // The log is read once the server has stopped, so that the lines of all the calls above can be
    // in it.
    server.stop();
    const QString log = server.log();
    // The log tells who logged in, while the password and the token, either of which would open a
    // session's calls, stay out of it.
    EXPECT_TRUE(log.contains(u"sessão aberta para maria")) << log.toStdString();
    EXPECT_FALSE(log.contains(QString::fromLatin1(kPassword))) << log.toStdString();
    EXPECT_FALSE(log.contains(QString::fromStdString(token))) << log.toStdString();
}

// The server that found no users serves the local caller without asking the database again on
// every call; the first user added by another process ends that: on SQLite with the very next
// call, on PostgreSQL as soon as the database's notification of the new user arrives (moments
// after the user's commit), and from then on every read and write asks for a login.
TEST_P(AdminTest, AUserAddedWhileTheServerRunsIsAskedForByItsNextCall) {
    ServerProcess server({QStringLiteral("--db"), db->url()});
    httplib::Client c(server.host().toStdString(), server.port());
    const std::string get =
        R"({"jsonrpc":"2.0","id":1,"method":"GetCSOSN","params":["01","T","S","01"]})";
    const std::string product = Seed::kFreeProduct.toStdString();
    AssignmentRow a;
    a.product = Seed::kFreeProduct;
    const std::string insert = R"({"jsonrpc":"2.0","id":2,"method":"SetCSOSN","params":[)" +
                               PacketCodec::encode(AssignmentRow::insert(a)) + R"(,"",")" +
                               product + "\"]}";
    // Several reads without a credential, so that the server has already found that there are no
    // users by the time one is added.
    for (int i = 0; i < 3; ++i) {
        auto served = c.Post("/FIS41730.rdmCSOSN", get, "application/json");
        ASSERT_TRUE(served);
        ASSERT_EQ(served->status, 200) << served->body;
    }
    auto stored = c.Post("/FIS41730.rdmCSOSN", insert, "application/json");
    ASSERT_TRUE(stored);
    ASSERT_EQ(stored->status, 200) << stored->body;

    ASSERT_EQ(
        user({"add", "maria", "--role", "manutencao", "--password-file", passwordFile}).exitCode,
        0);
    a.interstate = QStringLiteral("S");  // another key: only the caller can refuse it
    const std::string another = R"({"jsonrpc":"2.0","id":3,"method":"SetCSOSN","params":[)" +
                                PacketCodec::encode(AssignmentRow::insert(a)) + R"(,"",")" +
                                product + "\"]}";
    // Counts the attempts until the first 401. On PostgreSQL a few may still be served before the
    // notification arrives; on SQLite the count must stay at 1.
    int reads = 0;
    EXPECT_TRUE(eventually(
        [&] {
            ++reads;
            auto answered = c.Post("/FIS41730.rdmCSOSN", get, "application/json");
            // A failed request counts as "not yet" and is tried again, until the five seconds are
            // over.
            return answered && answered->status == 401;
        },
        std::chrono::seconds(5)));
    if (db->kind() == TestStore::Kind::Sqlite) {
        EXPECT_EQ(reads, 1) << "asked on every call: the very next one";
    }
    // Once one call has been refused there is no way back: a read and a write are both refused,
    // each with the login flag.
    for (const std::string& body : {get, another}) {
        auto refused = c.Post("/FIS41730.rdmCSOSN", body, "application/json");
        ASSERT_TRUE(refused);
        EXPECT_EQ(refused->status, 401) << refused->body;
        EXPECT_NE(refused->body.find("\"login\":true"), std::string::npos) << refused->body;
    }
    // Starts at -1 so that a query giving no row cannot pass for a count. The filter is the
    // product alone, so the refused row with the other interstate value would be counted too and
    // make it 2.
    long long rows = -1;
    db->store().select(QStringLiteral("SELECT COUNT(*) FROM INCIDCSOSN WHERE CDPRODUTO = ?"),
                       {product}, [&](const SqlRow& row) { rows = row.number(0); });
    EXPECT_EQ(rows, 1);  // the refused write stored nothing
}

TEST_P(AdminTest, WithoutUsersOrTokenTheServerListensOnLoopbackOnly) {
    // Listens on every interface. Port 0 lets the system choose a free one, so the two servers
    // started below do not clash.
    const QStringList everywhere = {"--db", db->url(), "--listen", "0.0.0.0:0"};
    const ProgramRun refused = run(everywhere);
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_TRUE(refused.err.contains(u"só atende neste computador")) << refused.err.toStdString();

    // Either credential is enough by itself: this server has a token while no user exists, and the
    // one after it has a user but no token.
    ServerProcess withToken(everywhere +
                            QStringList{"--token", "um-token-de-teste-com-32-caracteres"});
    EXPECT_GT(withToken.port(), 0);
    ASSERT_EQ(
        user({"add", "maria", "--role", "consulta", "--password-file", passwordFile}).exitCode, 0);
    ServerProcess withUsers(everywhere);
    EXPECT_GT(withUsers.port(), 0);
}

TEST_P(AdminTest, AuditWritesTheHistoryAsCsv) {
    {
        ServerProcess server({QStringLiteral("--db"), db->url()});
        httplib::Client c(server.host().toStdString(), server.port());
        AssignmentRow a;
        a.product = Seed::kFreeProduct;
        const std::string insert = R"({"jsonrpc":"2.0","id":1,"method":"SetCSOSN","params":[)" +
                                   PacketCodec::encode(AssignmentRow::insert(a)) + R"(,"",")" +
                                   Seed::kFreeProduct.toStdString() + R"("]})";
        auto answer = c.Post("/FIS41730.rdmCSOSN", insert, "application/json");
        ASSERT_TRUE(answer && PacketCodec::decodeRpcResponse(answer->body).ok);
    }
    // Run when the server's block is over, so the history is read from the database and not from a
    // running server. One insert was made, which gives two lines: the header and that insert.
    const ProgramRun all = run({"--db", db->url(), "audit", "--csv"});
    ASSERT_EQ(all.exitCode, 0) << all.err.toStdString();
    const QStringList lines = all.out.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2) << all.out.toStdString();
    EXPECT_EQ(lines[0], u"quando;quem;operacao;chave;antigo;novo");  // the BOM read away
    // A change made without any credential is recorded under "(local)", since there is no user
    // name to give.
    EXPECT_TRUE(lines[1].contains(u";(local);inclusão;")) << lines[1].toStdString();
    EXPECT_TRUE(lines[1].contains(QStringLiteral("CDPRODUTO=") + Seed::kFreeProduct))
        << lines[1].toStdString();
    EXPECT_TRUE(lines[1].contains(u"CDFISCOPERSN=102")) << lines[1].toStdString();

    // A date after all entries is not an error: the exit code is 0 and only the header is left.
    const ProgramRun later = run({"--db", db->url(), "audit", "--since", "2999-01-01", "--csv"});
    EXPECT_EQ(later.exitCode, 0);
    EXPECT_EQ(later.out.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts).size(), 1)
        << later.out.toStdString();
    // A date that cannot be read is refused, and so is audit without --csv, on the next line.
    EXPECT_NE(run({"--db", db->url(), "audit", "--since", "ontem", "--csv"}).exitCode, 0);
    EXPECT_NE(run({"--db", db->url(), "audit"}).exitCode, 0);
}

// A Login (or Logout) call to a server: its result object.
QJsonObject loginAt(const ServerProcess& server, const QByteArray& password,
                    const std::string& bearer = {}) {
    // An empty password stands for Logout, and any other logs maria in. Each call makes its own
    // client, so the threads of the lock test share no connection.
    httplib::Client c(server.host().toStdString(), server.port());
    c.set_read_timeout(60, 0);
    httplib::Headers headers;
    if (!bearer.empty())
        headers.emplace("Authorization", "Bearer " + bearer);
    const std::string body =
        password.isEmpty()
            ? std::string(R"({"jsonrpc":"2.0","id":1,"method":"Logout","params":[]})")
            : R"({"jsonrpc":"2.0","id":1,"method":"Login","params":["maria",")" +
                  password.toStdString() + "\"]}";
    auto answer = c.Post("/FIS41730.rdmCSOSN", headers, body, "application/json");
    // A request that got no answer returns its error as the message. It has no ok, so it counts as
    // refused, and the text turns up in the output of a failed check.
    if (!answer)
        return {{"message", QString::fromStdString(httplib::to_string(answer.error()))}};
    return QJsonDocument::fromJson(QByteArray::fromStdString(answer->body))
        .object()["result"]
        .toObject();
}

// Two servers on one database must count failures together, lock together, and let go together
// after a single unlock command. The end of a session has to reach both of them in the same way.
TEST_P(AdminTest, TheLoginLockIsSharedByEveryProcessUntilUnlocked) {
    ASSERT_EQ(
        user({"add", "maria", "--role", "administrador", "--password-file", passwordFile}).exitCode,
        0);
    const QStringList arguments = {"--db", db->url(), "--login-lock-after", "3", "--quiet"};
    ServerProcess a(arguments), b(arguments);
    const ServerProcess* servers[] = {&a, &b};

    // 32 wrong passwords at once, half on each process: three are checked, the others are
    // refused without looking at the password.
    constexpr int kAttempts = 32;
    // Each thread arrives here and waits for the rest, so the attempts start together and not one
    // by one as the threads are created.
    std::latch start(kAttempts);
    // Given its full size beforehand. Each thread writes only its own element, so no lock is
    // needed, and the answers are read only after all threads are joined.
    std::vector<QString> answers(kAttempts);
    std::vector<std::thread> threads;
    for (int i = 0; i < kAttempts; ++i)
        threads.emplace_back([&, i] {
            start.arrive_and_wait();
            // Even numbers go to a and odd ones to b, 16 attempts each.
            answers[size_t(i)] = loginAt(*servers[i % 2], "errada-123")["message"].toString();
        });
    for (std::thread& t : threads) t.join();
    const auto checked = std::count(answers.begin(), answers.end(), u"Usuário ou senha inválidos.");
    const auto locked = std::count_if(answers.begin(), answers.end(), [](const QString& m) {
        return m.startsWith(u"Acesso bloqueado por excesso de tentativas sem sucesso.");
    });
    // If each process counted on its own, up to 6 could be checked. With the count shared it is 3,
    // and the other 29 meet the lock.
    EXPECT_EQ(checked, 3);
    // Catches any third kind of answer, such as a failed connection, which would otherwise go
    // unnoticed.
    EXPECT_EQ(checked + locked, kAttempts)
        << QStringList(answers.begin(), answers.end()).join(u'\n').toStdString();

    // Locked on both, the right password included, with the wait in the message.
    for (const ServerProcess* server : servers) {
        // The password is right here, so nothing but the lock can refuse it, on the server that
        // took the last failure as well as on the other.
        const QJsonObject refused = loginAt(*server, kPassword);
        EXPECT_FALSE(refused["ok"].toBool());
        EXPECT_EQ(refused["message"].toString(),
                  u"Acesso bloqueado por excesso de tentativas sem sucesso. Tente novamente em 15 "
                  u"minutos.");
    }
    // The lock is a fifth field after name, role, state and one more, and it names the address the
    // attempts came from. The multiline option lets ^ match at the start of any line of the list.
    const ProgramRun listed = user({"list"});
    EXPECT_TRUE(listed.out.contains(QRegularExpression(
        QStringLiteral("^maria\tadministrador\tativo\t[^\t]+\t.*bloqueado até "
                       "\\d{4}-\\d\\d-\\d\\dT[0-9:]{8}[-+Z][0-9:]* para 127\\.0\\.0\\.1"),
        QRegularExpression::MultilineOption)))
        << listed.out.toStdString();

    const ProgramRun unlocked = user({"unlock", "maria"});
    EXPECT_EQ(unlocked.exitCode, 0) << unlocked.err.toStdString();
    EXPECT_TRUE(unlocked.out.contains(u"desbloqueado")) << unlocked.out.toStdString();
    // One user and four fields make three tabs; the lock's field would bring a fourth.
    EXPECT_EQ(user({"list"}).out.count(u'\t'), 3) << "no lock listed any more";
    EXPECT_NE(user({"unlock", "ninguem"}).exitCode, 0);

    // Logged in on b, logged out on a: the session is over on both.
    const QJsonObject session = loginAt(b, kPassword);
    ASSERT_TRUE(session["ok"].toBool()) << session["message"].toString().toStdString();
    const std::string token = session["token"].toString().toStdString();
    // The empty password makes this a Logout, sent to the server that did not open the session.
    EXPECT_TRUE(loginAt(a, {}, token)["ok"].toBool());
    for (const ServerProcess* server : servers) {
        httplib::Client c(server->host().toStdString(), server->port());
        auto health = c.Get("/health", {{"Authorization", "Bearer " + token}});
        ASSERT_TRUE(health);
        EXPECT_EQ(health->status, 401) << "the session still opens calls on a server";
    }
}

CSOSN_ON_EACH_STORE(AdminTest);

}  // namespace
