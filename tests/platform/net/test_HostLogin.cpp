// The host's login with a server that has users: the login dialog when the server asks, one
// session for every connection, a call that meets an expired session sent again after a new
// login, and a cancelled login that leaves the call refused.
#include "AssignmentRow.h"
#include "CsosnService.h"
#include "Exception.h"
#include "HostSession.h"
#include "ManualClock.h"
#include "PacketCodec.h"
#include "ScriptedDialogService.h"
#include "ServerAddress.h"
#include "TNetConnection.h"
#include "TestSeed.h"
#include "TestStore.h"
#include "Users.h"

#include <gtest/gtest.h>

namespace {

const QString kModule = QStringLiteral("FIS41730.rdmCSOSN");
const QByteArray kPassword = "s3nha-da-maria";

class HostLoginTest : public ::testing::Test {
protected:
    void SetUp() override {
        db = std::make_unique<TestStore>(TestStore::Kind::Sqlite);
        Users users(db->store());
        users.add(QStringLiteral("maria"), kPassword, Role::Manutencao);
        users.add(QStringLiteral("joao"), kPassword, Role::Consulta);
        dialogs.OnUnexpected = [](const QString& f) { ADD_FAILURE() << f.toStdString(); };
        previousReport = TNetConnection::ReportConnectionError;
        TNetConnection::ReportConnectionError = [this](const QString& m) { reports << m; };
    }
    void TearDown() override {
        server.reset();
        HostSession::instance().close();
        TNetConnection::ReportConnectionError = previousReport;
        ResetServerAddress();
    }

    void start(int idleSeconds = 600) {
        HttpOptions options;
        options.port = 0;
        Authenticator::Settings auth;
        auth.sessions.idleSeconds = idleSeconds;
        auth.clock = clock.clock();
        server = std::make_unique<CsosnService>(db->store(), options, auth);
        port = server->start();
    }

    void configure(TNetConnection& net) {
        net.SetHost(QStringLiteral("127.0.0.1"));
        net.SetPort(port);
        net.SetServerName(kModule);
    }

    PacketCodec::ServerResult get(TNetConnection& net) {
        return net.AppServer().Call(
            QStringLiteral("GetCSOSN"),
            {QStringLiteral("01"), QStringLiteral("T"), QStringLiteral("S"), QStringLiteral("01")});
    }

    ManualClock clock;  // what the server's sessions go by
    std::unique_ptr<TestStore> db;
    std::unique_ptr<CsosnService> server;
    int port = 0;
    ScriptedDialogService dialogs;
    QStringList reports;
    std::function<void(const QString&)> previousReport;
};

TEST_F(HostLoginTest, TheServerAsksAndTheUserLogsInUntilAccepted) {
    start();
    TNetConnection net;
    configure(net);
    dialogs.loginNext(TLoginCredentials{QStringLiteral("maria"), "errada-123"});
    dialogs.loginNext(TLoginCredentials{QStringLiteral("maria"), kPassword});
    net.Connect();
    ASSERT_TRUE(net.Connected()) << reports.join(u'\n').toStdString();

    const auto shown = dialogs.takeShown();
    ASSERT_EQ(shown.size(), 2);
    EXPECT_EQ(shown[0].kind, ScriptedDialogService::Kind::Login);
    EXPECT_TRUE(shown[0].text.contains(u"pede usuário e senha")) << shown[0].text.toStdString();
    // The second dialog tells why the first attempt failed and keeps the name typed.
    EXPECT_EQ(shown[1].text, u"Usuário ou senha inválidos.");
    EXPECT_EQ(shown[1].title, u"maria");

    EXPECT_EQ(HostSession::instance().user(), u"maria");
    EXPECT_EQ(HostSession::instance().role(), u"manutencao");
    EXPECT_FALSE(HostSession::instance().readOnly());
    EXPECT_TRUE(get(net).ok);

    // Another connection of the host (another screen) uses the same session: no dialog.
    TNetConnection other;
    configure(other);
    other.Connect();
    ASSERT_TRUE(other.Connected());
    EXPECT_TRUE(get(other).ok);
    EXPECT_TRUE(dialogs.shown().isEmpty());
}

// Giving up the login leaves the connection closed, with a message about the login (the clerk
// never dealt with a token).
TEST_F(HostLoginTest, ACancelledLoginAtConnectSaysTheServerWantsALogin) {
    start();
    TNetConnection net;
    configure(net);
    dialogs.loginNext(std::nullopt);
    net.Connect();
    EXPECT_FALSE(net.Connected());
    ASSERT_EQ(reports.size(), 1);
    EXPECT_TRUE(reports[0].contains(u"exige usuário e senha")) << reports[0].toStdString();
    EXPECT_FALSE(reports[0].contains(u"token")) << reports[0].toStdString();
}

TEST_F(HostLoginTest, ACallThatMeetsAnExpiredSessionIsRepeatedAfterTheNewLogin) {
    start(1);
    TNetConnection net;
    configure(net);
    dialogs.loginNext(TLoginCredentials{QStringLiteral("maria"), kPassword});
    net.Connect();
    ASSERT_TRUE(net.Connected());
    dialogs.clear();
    const int before = db->count();

    clock.advance(1300);
    AssignmentRow a;
    a.product = Seed::kFreeProducts[0];
    QString group, product = Seed::kFreeProducts[0];
    dialogs.loginNext(TLoginCredentials{QStringLiteral("maria"), kPassword});
    const auto result = net.AppServer().Call(QStringLiteral("SetCSOSN"),
                                             {AssignmentRow::insert(a), &group, &product});
    EXPECT_TRUE(result.ok) << result.message.toStdString();
    ASSERT_EQ(dialogs.shown().size(), 1);
    EXPECT_TRUE(dialogs.shown()[0].text.contains(u"expirou"))
        << dialogs.shown()[0].text.toStdString();
    EXPECT_EQ(db->count(), before + 1) << "the call went through once, after the login";

    // Cancelled: the call is refused, nothing is stored, and the message says why.
    clock.advance(1300);
    dialogs.loginNext(std::nullopt);
    AssignmentRow b;
    b.product = Seed::kFreeProducts[1];
    QString product2 = Seed::kFreeProducts[1];
    try {
        net.AppServer().Call(QStringLiteral("SetCSOSN"),
                             {AssignmentRow::insert(b), &group, &product2});
        ADD_FAILURE() << "a call without a session went through";
    } catch (const Exception& e) {
        EXPECT_TRUE(e.message().contains(u"exige usuário e senha")) << e.message().toStdString();
    }
    EXPECT_EQ(db->count(), before + 1);
}

TEST_F(HostLoginTest, TheHostAsksBeforeAnyScreenAndACancelledLoginLeavesNoSession) {
    start();
    TNetConnection probe;
    probe.SetHost(QStringLiteral("127.0.0.1"));
    probe.SetPort(port);  // no module named yet: the server's answer says where to log in
    dialogs.loginNext(std::nullopt);
    QString failure;
    EXPECT_FALSE(probe.EnsureSession(&failure));
    EXPECT_FALSE(HostSession::instance().active());

    dialogs.loginNext(TLoginCredentials{QStringLiteral("joao"), kPassword});
    EXPECT_TRUE(probe.EnsureSession(&failure)) << failure.toStdString();
    EXPECT_EQ(HostSession::instance().user(), u"joao");
    EXPECT_TRUE(HostSession::instance().readOnly());

    // Logging out ends the session at the server: its token opens nothing any more.
    const QByteArray token = HostSession::instance().token();
    probe.LogOut();
    EXPECT_FALSE(HostSession::instance().active());
    HostSession::instance().open(token, QStringLiteral("joao"), QStringLiteral("consulta"));
    dialogs.loginNext(std::nullopt);
    EXPECT_FALSE(probe.EnsureSession(&failure)) << "the old token was still accepted";
}

TEST_F(HostLoginTest, LogoutReachesAnotherServerWhenTheOneThatOpenedTheSessionIsGone) {
    start();
    // A second server process on the same database, with its own connections.
    Store otherStore(DatabaseUrl::parse(db->url()));
    HttpOptions options;
    options.port = 0;
    CsosnService other(otherStore, options, Authenticator::Settings{});
    const int otherPort = other.start();
    const QString first = QStringLiteral("127.0.0.1:%1").arg(port);
    const QString second = QStringLiteral("127.0.0.1:%1").arg(otherPort);

    TNetConnection net;
    configure(net);
    net.Servers = {first, second};
    dialogs.loginNext(TLoginCredentials{QStringLiteral("maria"), kPassword});
    QString failure;
    ASSERT_TRUE(net.EnsureSession(&failure)) << failure.toStdString();
    ASSERT_EQ(HostSession::instance().server(), first);
    const QByteArray token = HostSession::instance().token();

    server.reset();  // the server that opened the session is gone
    net.LogOut();
    EXPECT_FALSE(HostSession::instance().active());

    // The session ended at the other server: its token opens nothing there.
    TNetConnection probe;
    probe.SetHost(QStringLiteral("127.0.0.1"));
    probe.SetPort(otherPort);
    probe.Servers = {second};
    HostSession::instance().open(token, QStringLiteral("maria"), QStringLiteral("manutencao"));
    dialogs.loginNext(std::nullopt);
    EXPECT_FALSE(probe.EnsureSession(&failure)) << "the ended session was still accepted";
}

}  // namespace
