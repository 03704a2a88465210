// TNetConnection, CheckResultServ and the server address, against the real server and
// against peers that are down, silent or answer oddly.
#include "AssignmentRow.h"
#include "CaseName.h"
#include "CheckResultServ.h"
#include "CsosnService.h"
#include "EachStoreTest.h"
#include "Exception.h"
#include "LoopbackServer.h"
#include "LoopbackSocket.h"
#include "ProgramVersion.h"
#include "ServerAddress.h"
#include "ServerProcess.h"
#include "TClientDataSet.h"
#include "TNetConnection.h"
#include "TestSeed.h"
#include "TestStore.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <QScopeGuard>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <atomic>
#include <condition_variable>
#include <mutex>

namespace {

const QString kModule = QStringLiteral("FIS41730.rdmCSOSN");

// Collects what the connection reports instead of raising.
class Reports {
public:
    // The handler is static, shared by every connection in the process, so the one found here is
    // kept and put back at the end. The new handler captures this object, which therefore has to
    // outlive any connection that may still report.
    Reports() {
        previous_ = TNetConnection::ReportConnectionError;
        TNetConnection::ReportConnectionError = [this](const QString& m) { messages << m; };
    }
    // Without this the static handler would go on writing into a destroyed list in the next test.
    ~Reports() { TNetConnection::ReportConnectionError = previous_; }
    QStringList messages;

private:
    std::function<void(const QString&)> previous_;
};

// A loopback socket: listening but never accepting (a server that does not answer), or bound
// without listening (a port where nothing listens, which no other test's server can take).
class Socket {
public:
    // Either way the port belongs to this socket until the destructor. With listen() the kernel
    // completes the TCP handshake from the backlog though nobody calls accept(), so a client
    // connects and then waits in vain for an answer. Without it the client is refused at once.
    explicit Socket(bool listening) {
        fd_ = bindLoopback();
        port_ = boundPort(fd_);
        if (listening)
            listen(fd_, 16);
    }
    ~Socket() {
        if (fd_ >= 0)
            close(fd_);
    }
    int port() const { return port_; }

private:
    int fd_ = -1;
    int port_ = 0;
};

// A scripted HTTP peer: /health answers 200, POST answers what the test set, or holds the
// call until released.
class ScriptedPeer {
public:
    // Routes are registered before the listening thread starts, and the constructor returns once
    // the server runs, so a test can connect straight away.
    ScriptedPeer() {
        server_.Get("/health", [](const httplib::Request&, httplib::Response& r) {
            r.set_content("{}", "application/json");
        });
        // Runs on a thread of the server. The status and body are read after the wait, so a held
        // call answers with what is set when it is released. Tests change them between calls, when
        // no handler is running.
        server_.Post(".*", [this](const httplib::Request& request, httplib::Response& r) {
            std::unique_lock lock(mutex_);
            // Stored before the wait, so the request can be inspected even while its answer is
            // held.
            lastBody = request.body;
            // The wait gives up the mutex while it sleeps, which is what lets release() take it.
            // The predicate covers spurious wake-ups and returns at once when nothing is held.
            released_.wait(lock, [this] { return !hold; });
            r.status = status;
            r.set_content(body, "application/json");
        });
        // Binding happens here and not on the thread, so port() is already right when the
        // constructor ends.
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // The order matters: a handler still waiting on a held call would keep the server's thread
    // from finishing, and join() would hang. So the call is released first, then the server is
    // stopped, then the thread is joined.
    ~ScriptedPeer() {
        release();
        server_.stop();
        thread_.join();
    }
    void release() {
        {
            // The flag changes under the mutex the handler waits with. Otherwise the change could
            // fall between its check of the predicate and its sleep, and the notification would be
            // lost.
            std::lock_guard lock(mutex_);
            hold = false;
        }
        released_.notify_all();
    }
    int port() const { return port_; }

    int status = 200;
    std::string body;
    bool hold = false;
    std::string lastBody;

private:
    httplib::Server server_;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable released_;
    int port_ = 0;
};

// A raw HTTP peer on a socket of its own: /health answers at once, every other request gets
// what answer() writes, byte by byte if it likes (a trickling or oversized answer).
class RawPeer {
public:
    // The function gets the connected socket after the request has been read whole, and writes the
    // complete HTTP answer itself, status line included.
    explicit RawPeer(std::function<void(int fd)> answer) : answer_(std::move(answer)) {}
    int port() const { return server_.port(); }
    // False once the client has closed the connection, or when not all bytes were taken; the
    // endless writers below use that to stop. MSG_NOSIGNAL makes a write to a closed connection
    // return an error instead of killing the test process with SIGPIPE.
    static bool send(int fd, std::string_view bytes) {
        return ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == ssize_t(bytes.size());
    }

private:
    // Handles one connection: health checks are answered and the loop goes on, as the client may
    // keep the connection alive. Any other request goes to answer_ and ends the loop.
    void serve(int client) {
        for (;;) {
            std::string request;
            char c;
            // One byte at a time, so that reading stops exactly at the blank line and leaves the
            // body in the socket.
            while (request.find("\r\n\r\n") == std::string::npos && recv(client, &c, 1, 0) == 1)
                request += c;
            // Nothing came before the end of the stream: the client closed an idle connection.
            if (request.empty())
                return;
            size_t length = 0;
            // The name with its colon and blank is 16 characters, so the number starts at offset
            // 16, and stoul stops at the line end. A request without the header, such as a GET,
            // keeps length 0.
            if (const size_t at = request.find("Content-Length: "); at != std::string::npos)
                length = std::stoul(request.substr(at + 16));
            // The body is read and thrown away. Left in the socket, it would be taken for the
            // start of the next request, and closing with unread bytes can reset the connection
            // before the client has read the answer.
            for (size_t i = 0; i < length && recv(client, &c, 1, 0) == 1; ++i) {
            }
            // rfind with position 0 tests for a prefix, so /health/ready is answered here as well.
            if (request.rfind("GET /health", 0) == 0) {
                send(client, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n{}");
                continue;
            }
            answer_(client);
            return;
        }
    }

    std::function<void(int)> answer_;
    // Being last it is also built last: answer_ is set before a connection can reach serve().
    LoopbackServer server_{[this](int client) { serve(client); }};  // last: stopped first
};

// The address goes through the process-wide setting and not straight into the connection, so a
// test that uses this has to call ResetServerAddress() afterwards. It also replaces a server list
// set earlier.
void configure(TNetConnection& net, int port) {
    SetServerAddress(QStringLiteral("127.0.0.1"), port);
    net.SetServerName(kModule);
    // What the screen's before-connect handler does.
    net.OnBeforeConnect = [](TNetConnection& c) {
        // Read when the connection is opened, not when the handler is installed, so an address
        // changed in between is the one used.
        c.SetHost(WebURL());
        c.SetPort(WebPort());
    };
}

class NetTest : public ::testing::Test {
protected:
    // Both the host's address and the environment variable belong to the process and would leak
    // into the tests that run later.
    void TearDown() override {
        ResetServerAddress();
        qunsetenv("CSOSN_SERVER");
    }
};

TEST_F(NetTest, TheServerAddressComesFromTheHostThenTheEnvironment) {
    struct Case {
        const char* environment;  // nullptr: unset
        QString host;
        int port;
    };
    const Case cases[] = {
        {nullptr, "127.0.0.1", 8211},
        {"10.1.2.3:9000", "10.1.2.3", 9000},
        {" servidor.local:8300 ", "servidor.local", 8300},
        {"servidor", "127.0.0.1", 8211},
        {"servidor:0", "127.0.0.1", 8211},
        {"servidor:70000", "127.0.0.1", 8211},
        {":8211", "127.0.0.1", 8211},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.environment ? c.environment : "(unset)");
        // The variable keeps its value from one case to the next, so the unset case has to remove
        // it explicitly.
        if (c.environment)
            qputenv("CSOSN_SERVER", c.environment);
        else
            qunsetenv("CSOSN_SERVER");
        EXPECT_EQ(WebURL(), c.host);
        EXPECT_EQ(WebPort(), c.port);
    }
    // With a valid variable in place, the address set by the host must win. After the reset the
    // variable counts again, which shows it was hidden and not overwritten.
    qputenv("CSOSN_SERVER", "10.1.2.3:9000");
    SetServerAddress(QStringLiteral("192.168.0.10"), 8400);
    EXPECT_EQ(WebURL(), u"192.168.0.10");
    EXPECT_EQ(WebPort(), 8400);
    ResetServerAddress();
    EXPECT_EQ(WebURL(), u"10.1.2.3");
}

struct Unreachable {
    const char* name;
    bool listening;  // listening but never accepting, or bound without listening
    const char* reason;
    // GoogleTest finds this by argument type and prints the name of the case instead of the bytes
    // of the struct.
    friend void PrintTo(const Unreachable& c, std::ostream* out) { *out << c.name; }
};

const Unreachable kUnreachable[] = {
    {"NothingListens", false, "conexão recusada ou servidor fora do ar"},
    {"NeverAnswers", true, "não respondeu a tempo"},
};

class UnreachableTest : public NetTest, public ::testing::WithParamInterface<Unreachable> {};

// The same failure shows in two ways: Connect() hands it to the report handler and returns, while
// a call made afterwards without a connection raises.
TEST_P(UnreachableTest, IsReportedNotRaised) {
    const Unreachable& c = GetParam();
    Socket server(c.listening);
    Reports reports;
    TNetConnection net;
    configure(net, server.port());
    // Short limits keep the test quick. For the listening socket the TCP connection succeeds, so
    // it is the read limit of 300 ms that ends the attempt.
    net.ConnectTimeoutMs = 500;
    net.ReadTimeoutMs = 300;
    EXPECT_NO_THROW(net.Connect());
    EXPECT_FALSE(net.Connected());
    ASSERT_EQ(reports.messages.size(), 1);
    EXPECT_TRUE(reports.messages[0].startsWith(
        QStringLiteral("Não foi possível conectar ao servidor de aplicação 127.0.0.1:%1")
            .arg(server.port())))
        << reports.messages[0].toStdString();
    EXPECT_TRUE(reports.messages[0].contains(QString::fromUtf8(c.reason)))
        << reports.messages[0].toStdString();
    // ADD_FAILURE lets a call that returns normally fail the test; without it the missing
    // exception would go unnoticed.
    try {
        net.AppServer().Call(QStringLiteral("GetCSOSN"), {QStringLiteral("01")});
        ADD_FAILURE() << "a call without connection went through";
    } catch (const Exception& e) {
        EXPECT_TRUE(e.message().startsWith(u"Não há conexão com o servidor de aplicação"))
            << e.message().toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(AServerThatCannotBeReached, UnreachableTest,
                         ::testing::ValuesIn(kUnreachable), CaseName());

TEST_F(NetTest, CallsReachTheServerAndCheckResultServUnpacksThem) {
    TestStore db(TestStore::Kind::Sqlite);
    HttpOptions options;
    // Port 0 asks the system for a free port; start() returns the one obtained.
    options.port = 0;
    // Held by pointer so that the test can take the server down halfway while the store and the
    // connection live on.
    auto server = std::make_unique<CsosnService>(db.store(), options);
    const int port = server->start();

    Reports reports;
    TNetConnection net;
    configure(net, port);
    net.Connect();
    ASSERT_TRUE(net.Connected()) << reports.messages.join(u'\n').toStdString();

    const Seed::Filter& f = Seed::kSales;
    TClientDataSet records;
    records.SetData(CheckResultServ(net.AppServer().Call(
        QStringLiteral("GetCSOSN"), {f.company, f.registration, f.direction, f.operation})));
    EXPECT_EQ(records.RecordCount(), Seed::rowsOf(f));

    AssignmentRow a;
    // The group and product go as pointers, so the answer may write to them. The first insert is
    // stored: the answer has no rows and the product comes back unchanged.
    a.product = Seed::kFreeProduct;
    QString group = QStringLiteral(""), product = Seed::kFreeProduct;
    TClientDataSet answer;
    answer.SetData(
        CheckResultServ(net.AppServer().Call(QStringLiteral("SetCSOSN"),
                                             {AssignmentRow::insert(a), &group, &product}),
                        true, 0));
    EXPECT_TRUE(answer.IsEmpty());
    EXPECT_EQ(product, Seed::kFreeProduct);
    // The same row again. A duplicate is not a failed call: the result is still ok, and the
    // problem comes as one row whose CDERRO names the constraint.
    answer.SetData(
        CheckResultServ(net.AppServer().Call(QStringLiteral("SetCSOSN"),
                                             {AssignmentRow::insert(a), &group, &product}),
                        true, 0));
    ASSERT_EQ(answer.RecordCount(), 1);
    EXPECT_EQ(answer.FieldByName(QStringLiteral("CDERRO")).AsString(), u"CSOSN_cad");

    // An invalid code, unlike a duplicate, fails the call itself: ok is false and the message
    // carries the reason.
    a.code = QStringLiteral("999");
    const auto refused =
        net.AppServer().Call(QStringLiteral("SetCSOSN"),
                             {AssignmentRow::insert(a), QStringLiteral(""), QStringLiteral("")});
    EXPECT_FALSE(refused.ok);
    try {
        CheckResultServ(refused, true, 0);
        ADD_FAILURE() << "a server failure did not raise";
    } catch (const Exception& e) {
        EXPECT_EQ(e.message(), refused.message);
        EXPECT_TRUE(e.message().contains(u"CSOSN \"999\" inválido"));
    }
    // The raised failure must not have been reported as well. This check has to come before the
    // next call, which does report.
    EXPECT_TRUE(reports.messages.isEmpty());
    // With false as the second argument the same failure goes to the report handler instead of
    // being raised, and the caller gets a packet without rows.
    EXPECT_EQ(CheckResultServ(refused, false, 0).rowCount(), 0u);
    EXPECT_EQ(reports.messages, QStringList{refused.message});

    // The server goes away after the connection was made.
    server.reset();
    // The connection still counts as made, so the loss of the server shows up in the call, with
    // the same wording a failed Connect() uses.
    try {
        net.AppServer().Call(
            QStringLiteral("GetCSOSN"),
            {QStringLiteral("01"), QStringLiteral("T"), QStringLiteral("S"), QStringLiteral("01")});
        ADD_FAILURE() << "a call to a stopped server went through";
    } catch (const Exception& e) {
        EXPECT_TRUE(e.message().startsWith(
            QStringLiteral("Não foi possível conectar ao servidor de aplicação 127.0.0.1:%1")
                .arg(port)))
            << e.message().toStdString();
    }
}

TEST_F(NetTest, TheTokenIsSentWhenTheServerWantsOne) {
    TestStore db(TestStore::Kind::Sqlite);
    HttpOptions options;
    options.port = 0;
    Authenticator::Settings auth;
    auth.serviceToken = "token-de-teste";
    CsosnService server(db.store(), options, auth);
    const int port = server.start();

    Reports reports;
    TNetConnection without;
    configure(without, port);
    // A new connection starts with the host's token setting; clearing it makes sure this one sends
    // none, whatever was set before.
    without.Token.clear();
    without.Connect();
    EXPECT_FALSE(without.Connected());
    ASSERT_EQ(reports.messages.size(), 1);
    EXPECT_TRUE(reports.messages[0].contains(u"recusou o acesso"))
        << reports.messages[0].toStdString();

    SetServerToken("token-de-teste");  // the host's setting, taken by new connections
    TNetConnection with;
    configure(with, port);
    with.Connect();
    EXPECT_TRUE(with.Connected());
    EXPECT_TRUE(CheckResultServ(with.AppServer().Call(QStringLiteral("GetCSOSN"),
                                                      {QStringLiteral("01"), QStringLiteral("T"),
                                                       QStringLiteral("S"), QStringLiteral("01")}))
                    .rowCount() > 0);
}

TEST_F(NetTest, AnswersOfThePeerReachTheCaller) {
    ScriptedPeer peer;
    TNetConnection net;
    configure(net, peer.port());
    // Long enough for the immediate answers of the peer, and short enough that the held call at
    // the end gives up in 0.3 s.
    net.ReadTimeoutMs = 300;
    net.Connect();
    ASSERT_TRUE(net.Connected());

    // By-reference strings take the answer's values in order; by-value ones are left alone.
    peer.body = R"({"jsonrpc":"2.0","id":1,"result":{"ok":true,"data":null,"byref":["G2","P2"]}})";
    // The pointers are sent as the values they hold, here G1 and P1, and overwritten when the
    // answer arrives. The packet, passed by value, takes no part in that: byref has two entries
    // for three parameters.
    QString first = QStringLiteral("G1"), second = QStringLiteral("P1");
    DeltaPacket delta;
    const auto result = net.AppServer().Call(QStringLiteral("SetCSOSN"), {delta, &first, &second});
    EXPECT_TRUE(result.ok);
    EXPECT_EQ(first, u"G2");
    EXPECT_EQ(second, u"P2");
    EXPECT_NE(peer.lastBody.find(
                  R"("method":"SetCSOSN","params":[{"fields":[],"changes":[]},"G1","P1"])"),
              std::string::npos)
        << peer.lastBody;

    struct Case {
        const char* name;
        int status;
        const char* body;
        const char* message;  // raised; nullptr: a result with ok false
    };
    // An answer has to carry the id of its call. The call above was number 1, so the first case
    // answers with 2; a call added between them would break it. The later case that answers with 1
    // repeats a number already used.
    const Case cases[] = {
        {"JSON-RPC error", 200,
         R"({"jsonrpc":"2.0","id":2,"error":{"code":-32601,"message":"Método desconhecido"}})",
         nullptr},
        {"refused token", 401, "{}", "recusou o acesso"},
        {"no such module", 404, "{}", "não oferece este cadastro"},
        {"too large", 413, "{}", "excedem o tamanho máximo"},
        {"too large, the server's reason", 413,
         R"({"status":"error","message":"Divida a alteração em partes de 10.000 linhas."})",
         "recusou a operação: Divida a alteração em partes de 10.000 linhas."},
        {"server error", 500, "{}", "erro HTTP 500"},
        {"not JSON", 200, "<html>", "não é do protocolo esperado (JSON-RPC 2.0)"},
        {"another call's answer", 200,
         R"({"jsonrpc":"2.0","id":1,"result":{"ok":true,"data":null,"byref":[]}})",
         "respondeu a outra chamada"},
        {"no id", 200, R"({"jsonrpc":"2.0","result":{"ok":true,"data":null,"byref":[]}})",
         "respondeu a outra chamada"},
        {"another protocol version", 200,
         R"({"jsonrpc":"1.0","id":10,"result":{"ok":true,"data":null,"byref":[]}})",
         "não é do protocolo esperado (JSON-RPC 2.0)"},
        {"rows, then a malformed envelope", 200,
         R"({"jsonrpc":"2.0","id":11,"result":{"ok":1,"data":{"fields":[{"name":"A"}],"rows":[["x"],["y"]]}}})",
         "não é do protocolo esperado (JSON-RPC 2.0)"},
    };
    // What the answers published on the way is gone once each call has ended.
    auto rows = std::make_shared<ArrivingRows>();
    // Rows are published here while the answer is still being read. In the last case two rows
    // arrive before the envelope proves malformed, so the count of 0 after the call shows they
    // were withdrawn.
    net.AnswerRows = rows;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        peer.status = c.status;
        peer.body = c.body;
        // Both ways out are checked against the table: returning is right only where message is
        // nullptr, raising only where it is not. An error in the JSON-RPC envelope is an ordinary
        // result with ok false, unlike an HTTP or protocol error.
        try {
            const auto r = net.AppServer().Call(QStringLiteral("GetCSOSN"), {QStringLiteral("01")});
            EXPECT_EQ(c.message, nullptr) << "nothing raised";
            EXPECT_FALSE(r.ok);
            EXPECT_EQ(r.message, u"Método desconhecido");
        } catch (const Exception& e) {
            ASSERT_NE(c.message, nullptr) << e.message().toStdString();
            EXPECT_TRUE(e.message().contains(QString::fromUtf8(c.message)))
                << e.message().toStdString();
        }
        EXPECT_EQ(rows->rowCount(), 0u);
    }

    // A server that takes longer than the read timeout: the call ends with a clear error.
    peer.hold = true;
    try {
        net.AppServer().Call(QStringLiteral("GetCSOSN"), {QStringLiteral("01")});
        ADD_FAILURE() << "the call did not time out";
    } catch (const Exception& e) {
        EXPECT_TRUE(e.message().contains(u"não respondeu a tempo")) << e.message().toStdString();
    }
    // The client has given up, but the handler is still waiting inside the peer; this lets it
    // finish.
    peer.release();
}

// One deadline bounds the whole call, however slowly the bytes come; an answer over the limit
// is refused while it streams, whether or not it announces its length.
TEST_F(NetTest, SlowAndOversizedAnswersAreCut) {
    using Clock = std::chrono::steady_clock;
    // Returns a writer that holds its own copies of the texts, since it runs later on the thread
    // of the peer. At 50 ms a byte, the 107 bytes of head and body below take over 5 s, yet no gap
    // comes near 800 ms. A limit counted anew for each read would never fire.
    const auto trickle = [](std::string head, std::string body) {
        return [head, body](int fd) {
            for (char c : head + body) {
                // Stops as soon as the client hangs up instead of sleeping through the remaining
                // bytes.
                if (!RawPeer::send(fd, std::string_view(&c, 1)))
                    return;
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        };
    };
    const std::string body =
        R"({"jsonrpc":"2.0","id":1,"result":{"ok":true,"data":null,"byref":[]}})";
    const std::string head =
        "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n";
    const auto oversized = [](bool announced) {
        return [announced](int fd) {
            // Blanks are valid before a JSON value, so the text alone gives no ground to refuse
            // it; the size has to. The limit of 1 MiB is reached after 16 of these chunks.
            const std::string chunk(64 * 1024, ' ');
            if (announced) {
                // The announced length is 2^40 bytes, 1 TiB, so it is over the limit before any of
                // the body has arrived.
                RawPeer::send(fd, "HTTP/1.1 200 OK\r\nContent-Length: 1099511627776\r\n\r\n");
                while (RawPeer::send(fd, chunk)) {
                }
                return;
            }
            RawPeer::send(fd, "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n");
            char size[16];
            // Chunk sizes are written in hexadecimal: 65536 becomes "10000".
            std::snprintf(size, sizeof size, "%zx\r\n", chunk.size());
            // Nothing here ends the answer; the loop stops when the client closes the connection
            // and a send fails.
            while (RawPeer::send(fd, size) && RawPeer::send(fd, chunk) &&
                   RawPeer::send(fd, "\r\n")) {
            }
        };
    };
    // A chunked answer whose text is whole but whose last chunk never comes: the server ended it
    // after a failure, so it is not an answer.
    const auto unfinished = [body](int fd) {
        char size[16];
        // The body of 68 bytes is announced as "44". What is left out is the chunk of size 0 that
        // marks the end, so text that would parse must still be refused.
        std::snprintf(size, sizeof size, "%zx\r\n", body.size());
        RawPeer::send(fd, "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" +
                              std::string(size) + body + "\r\n");
    };
    struct Case {
        const char* name;
        std::function<void(int)> answer;
        const char* message;
    };
    const Case cases[] = {
        {"chunked, closed before the last chunk", unfinished, "interrompeu a conexão"},
        {"a byte every 50 ms in the body", trickle(head.substr(0, head.size()), body),
         "não respondeu a tempo (limite de 0,8 s)"},
        {"a byte every 50 ms in the headers",
         trickle("HTTP/1.1 200 OK\r\nX-Padding: " + std::string(100, 'x') + "\r\n", ""),
         "não respondeu a tempo (limite de 0,8 s)"},
        {"announced over the limit", oversized(true), "a resposta excede o limite de 1 MiB"},
        {"streamed over the limit", oversized(false), "a resposta excede o limite de 1 MiB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new peer and a new connection for each case: the call is again the first one, which
        // the id 1 in the body requires.
        RawPeer peer(c.answer);
        TNetConnection net;
        configure(net, peer.port());
        // The expected texts quote these limits, "0,8 s" and "1 MiB", and have to change with
        // them.
        net.ReadTimeoutMs = 800;
        net.MaxAnswerBytes = 1024 * 1024;
        net.Connect();
        ASSERT_TRUE(net.Connected());
        // Taken after Connect(), so the time measured is that of the call alone.
        const auto started = Clock::now();
        try {
            net.AppServer().Call(QStringLiteral("GetCSOSN"), {QStringLiteral("01")});
            ADD_FAILURE() << "the answer was taken";
        } catch (const Exception& e) {
            EXPECT_TRUE(e.message().contains(QString::fromUtf8(c.message)))
                << e.message().toStdString();
            EXPECT_TRUE(e.message().contains(QStringLiteral("127.0.0.1:%1").arg(peer.port())));
        }
        // The limit of 800 ms plus room for a slow machine, still well below the 5 s and more that
        // the trickled answers would take.
        EXPECT_LT(Clock::now() - started, std::chrono::milliseconds(1500));
    }
}

}  // namespace

namespace {

// Two csosn-server processes on one database, and a connection that knows both.
class Failover : public EachStoreTest {
protected:
    void SetUp() override {
        EachStoreTest::SetUp();
        // A skip in the base class returns from its own SetUp() but not from this one. Without the
        // check the code would go on to start servers on a store that was not set up.
        if (IsSkipped())
            return;
        first = std::make_unique<ServerProcess>(QStringList{QStringLiteral("--db"), db->url()});
        second = std::make_unique<ServerProcess>(QStringList{QStringLiteral("--db"), db->url()});
        // The order counts: connections try the first server before the second.
        SetServerAddresses({address(*first), address(*second)});
    }
    void TearDown() override { ResetServerAddress(); }

    static QString address(const ServerProcess& p) {
        return QStringLiteral("%1:%2").arg(p.host()).arg(p.port());
    }
    // Returns void because ASSERT_TRUE needs it. A failure here ends this helper and not the test
    // that called it, which goes on with a closed connection.
    void connect(TNetConnection& net) {
        net.SetServerName(kModule);
        net.OnBeforeConnect = [](TNetConnection& c) {
            c.SetHost(WebURL());
            c.SetPort(WebPort());
        };
        net.Connect();
        ASSERT_TRUE(net.Connected()) << reports.messages.join(u'\n').toStdString();
    }
    // -1 stands for an answer without data, so it cannot be mistaken for a packet with 0 rows,
    // which after a write means that it was stored.
    static qsizetype rows(const PacketCodec::ServerResult& result) {
        EXPECT_TRUE(result.ok) << result.message.toStdString();
        return result.data ? qsizetype(result.data->rowCount()) : -1;
    }
    // A read changes nothing, so it may be sent again elsewhere; the retry mode has to be asked
    // for with each call.
    PacketCodec::ServerResult read(TNetConnection& net) {
        return net.Call(
            QStringLiteral("GetCSOSN"),
            {QStringLiteral("01"), QStringLiteral("T"), QStringLiteral("S"), QStringLiteral("01")},
            TNetConnection::Retry::OnAnotherServer);
    }

    Reports reports;
    std::unique_ptr<ServerProcess> first, second;
};

}  // namespace

// The first server stops in the middle of a session: the read that meets the failure is
// repeated on the second at once, the session goes on there, and a new connection skips the
// stopped server.
TEST_P(Failover, AReadIsRepeatedOnTheNextServerWhenTheFirstStops) {
    // The server in use is announced (the host's status bar shows it), not the first listed.
    QStringList inUse;
    QStringList versions;
    // The handler is static but refers to local lists, so the guard below must clear it before
    // they go. Being declared after them, the guard runs first, also when an assertion ends the
    // test early.
    TNetConnection::OnServerInUse = [&](const QString& server, const QString& version) {
        inUse << server;
        versions << version;
    };
    const auto forget = qScopeGuard([] { TNetConnection::OnServerInUse = nullptr; });
    TNetConnection net;
    connect(net);
    EXPECT_EQ(net.Port(), first->port());
    const qsizetype before = rows(read(net));
    EXPECT_GT(before, 0);

    first->stop();
    // The connection does not yet know that the server is gone. This call meets the failure, moves
    // to the second server and returns the same rows, without the caller noticing.
    EXPECT_EQ(rows(read(net)), before);
    EXPECT_EQ(net.Port(), second->port());
    EXPECT_EQ(rows(read(net)), before);

    TNetConnection later;
    connect(later);
    EXPECT_EQ(later.Port(), second->port());
    // A failure that the next server made good is not reported to the user.
    EXPECT_TRUE(reports.messages.isEmpty());
    // Three announcements: net connecting to the first server, net moving to the second, and later
    // connecting to the second. The further read on the second server adds none.
    EXPECT_EQ(inUse, (QStringList{address(*first), address(*second), address(*second)}));
    // With each, the version the server's /health names (the host's "Sobre" shows it).
    EXPECT_EQ(versions, QStringList(3, QStringLiteral(CSOSN_PROGRAM_VERSION)));

    // With no server left, the read fails with the message of the server it was sent to.
    second->stop();
    // The retry mode is still the one for reads, but no server is left to try, so the failure
    // reaches the caller.
    EXPECT_THROW(read(net), ServerCallFailed);
}

// A write that meets the failure is not repeated (it might have been stored): it fails, stores
// nothing, and the call that follows, sent again by the user, goes to the second server.
TEST_P(Failover, AWriteIsNeverRepeatedButTheNextCallGoesToTheNextServer) {
    TNetConnection net;
    connect(net);
    const int count = db->count();
    AssignmentRow a;
    a.product = Seed::kFreeProduct;
    // Called without a retry mode, which leaves the call unrepeated. The strings are new each time
    // because the answer may write to them.
    auto write = [&] {
        QString group, product = Seed::kFreeProduct;
        return net.Call(QStringLiteral("SetCSOSN"), {AssignmentRow::insert(a), &group, &product});
    };

    first->stop();
    EXPECT_THROW(write(), ServerCallFailed);
    EXPECT_EQ(db->count(), count);
    // The failed write has already moved the connection, so sending it again needs no new
    // Connect().
    EXPECT_EQ(net.Port(), second->port());

    EXPECT_EQ(rows(write()), 0);  // stored, no error row
    EXPECT_EQ(db->count(), count + 1);
}

// No server of the list answers: one report, naming the first and the others tried.
TEST(FailoverList, NoServerAnsweringIsReportedOnce) {
    // Both sockets stay bound until the end of the test, which keeps the two ports different and
    // refused.
    Socket closedA(false), closedB(false);
    const QString a = QStringLiteral("127.0.0.1:%1").arg(closedA.port());
    const QString b = QStringLiteral("127.0.0.1:%1").arg(closedB.port());
    SetServerAddresses({a, b});
    Reports reports;
    TNetConnection net;
    configure(net, closedA.port());
    // configure() has just put a single address in place of the list, so the list is set again
    // before the connection takes it.
    SetServerAddresses({a, b});
    net.Servers = ServerAddresses();
    net.Connect();
    EXPECT_FALSE(net.Connected());
    // One message for the whole attempt, not one for each server tried.
    ASSERT_EQ(reports.messages.size(), 1);
    EXPECT_TRUE(reports.messages[0].contains(a));
    EXPECT_TRUE(
        reports.messages[0].contains(QStringLiteral("Nenhum dos outros servidores (%1)").arg(b)));
    // After the second server has failed too, the connection is at the first one again and not at
    // the last one tried.
    EXPECT_EQ(net.Port(), closedA.port());
    // This test has no fixture to reset the process-wide list, so it does so itself.
    ResetServerAddress();
}

TEST(FailoverList, TheServerListIsReadFromTheCommandLineOrTheEnvironment) {
    struct Case {
        const char* text;
        QStringList servers;  // empty: refused
    };
    // One bad entry refuses the whole list: "a:1,b" does not yield a:1 alone, and a comma at the
    // end counts as an empty entry. Where an address is repeated the first place is kept, which
    // preserves the order of preference.
    const Case cases[] = {
        {"a:1", {"a:1"}},
        {"a:1,b:2", {"a:1", "b:2"}},
        {" a:1 , b:2 ,a:1", {"a:1", "b:2"}},  // blanks and repeats dropped
        {"a:1,", {}},
        {"a:1,b", {}},
        {"", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // A value the parser could not have produced from these texts, so a refused list can be
        // seen to leave the caller's list as it was.
        QStringList servers{QStringLiteral("unchanged")};
        EXPECT_EQ(ParseServerAddressList(QString::fromUtf8(c.text), &servers),
                  !c.servers.isEmpty());
        EXPECT_EQ(servers,
                  c.servers.isEmpty() ? QStringList{QStringLiteral("unchanged")} : c.servers);
    }
    qputenv("CSOSN_SERVER", "s1:8211,s2:8212");
    EXPECT_EQ(ServerAddresses(),
              (QStringList{QStringLiteral("s1:8211"), QStringLiteral("s2:8212")}));
    // With a list in the variable, the single host and port are those of its first entry.
    EXPECT_EQ(WebURL(), u"s1");
    EXPECT_EQ(WebPort(), 8211);
    qunsetenv("CSOSN_SERVER");
}

CSOSN_ON_EACH_STORE(Failover);
