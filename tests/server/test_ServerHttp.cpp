// csosn-server's HTTP layer against slow, idle and hostile clients over loopback: body limits
// whatever the encoding, the deadlines of a request, an idle connection and a TLS handshake,
// the cap on open connections, calls served while slow clients hold sockets, stop with idle
// connections open, pipelined answers a client does not read yet, and secrets kept out of the
// process list and the log.
#include "HttpConnections.h"
#include "ProgramVersion.h"
#include "RawSocket.h"
#include "ServerProcess.h"
#include "Store.h"
#include "TestCertificate.h"
#include "TestStore.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <QFile>
#include <QTemporaryDir>
#include <chrono>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Kind = TestStore::Kind;

const std::string kPath = "/FIS41730.rdmCSOSN";
const std::string kGet =
    R"({"jsonrpc":"2.0","id":1,"method":"GetCSOSN","params":["01","T","S","01"]})";

// Builds a POST request up to and including the blank line that ends the header. Each line in
// extra must end in CRLF itself; header("Content-Length: 2\r\n") + "{}" is then a whole request.
std::string header(const std::string& extra) {
    return "POST " + kPath + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + extra + "\r\n";
}

// Does not check that the connection was made; callers that depend on it ask connected(). The
// pointer lets a test keep sockets in a vector and close one by removing it.
std::unique_ptr<RawSocket> connect(const ServerProcess& server) {
    return std::make_unique<RawSocket>(server.host().toStdString(), server.port());
}

// A healthy call on a connection of its own; the status, or -1 without an answer.
int healthyCall(const ServerProcess& server) {
    // The five-second timeouts turn a server that no longer answers into -1, so the calling test
    // fails instead of hanging.
    httplib::Client c(server.host().toStdString(), server.port());
    c.set_read_timeout(5, 0);
    c.set_connection_timeout(5, 0);
    auto response = c.Post(kPath, kGet, "application/json");
    return response ? response->status : -1;
}

// Clock is the steady clock, so a change of the system time during a test does not disturb the
// measured deadlines.
double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The kernel separates the arguments in cmdline with NUL bytes; they become spaces so that the
// text can be searched and printed whole. A file that cannot be opened gives an empty string, so a
// caller that checks for absent text must first check that something was read.
QString readProcFile(pid_t pid, const char* name) {
    QFile f(QStringLiteral("/proc/%1/%2").arg(pid).arg(QString::fromLatin1(name)));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QByteArray bytes = f.readAll();
    bytes.replace('\0', ' ');
    return QString::fromUtf8(bytes);
}

TEST(ServerHttp, BodyLimitsHoldWhateverTheTransferAndContentEncoding) {
    TestStore db(Kind::Sqlite);
    ServerProcess server(
        {QStringLiteral("--db"), db.url(), QStringLiteral("--max-body"), QStringLiteral("65536")});
    // A request opened with head and, where chunk is not empty, kept going with repeated chunks;
    // status is the start of the answer it must get.
    struct Case {
        const char* name;
        std::string head;
        std::string chunk;  // sent again and again after the header, until an answer comes
        const char* status;
    };
    // A chunk's size is written in hexadecimal: 4000 is 16384 bytes. Four chunks make exactly the
    // 65536 allowed, and the fifth passes the limit.
    const std::string chunk16k = "4000\r\n" + std::string(0x4000, ' ') + "\r\n";
    const Case cases[] = {
        {"declared 1 GiB, nothing of it sent",
         header("Content-Type: application/json\r\nContent-Length: 1073741824\r\n"), "",
         "HTTP/1.1 413"},
        {"chunked past the limit",
         header("Content-Type: application/json\r\nTransfer-Encoding: chunked\r\n"), chunk16k,
         "HTTP/1.1 413"},
        {"gzip body",
         header("Content-Type: application/json\r\nContent-Encoding: gzip\r\n"
                "Content-Length: 100\r\n"),
         "", "HTTP/1.1 415"},
        {"not JSON", header("Content-Type: text/plain\r\nContent-Length: 2\r\n") + "{}", "",
         "HTTP/1.1 415"},
        {"header past its limit", header("X-Filler: " + std::string(40000, 'x') + "\r\n"), "",
         "HTTP/1.1 431"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto s = connect(server);
        ASSERT_TRUE(s->connected());
        s->send(c.head);
        size_t sent = 0;
        // Stops at the first bytes of an answer. Each chunk is 16392 bytes on the wire, so 64 of
        // them come to 1049088, just over 1 MiB: a server that swallowed them all without
        // answering would fail the size check below as well.
        for (int i = 0; i < 64 && s->received().empty(); ++i) {
            if (!c.chunk.empty() && s->send(c.chunk))
                sent += c.chunk.size();
            // With chunks to send the wait is a short pause between them; without any, the answer
            // is the next thing to happen and gets longer.
            s->receive(c.chunk.empty() ? 2000ms : 20ms);
        }
        // The loop ends on the first bytes received; this collects the rest of the answer for the
        // comparison and the failure message.
        s->receive(300ms);
        EXPECT_EQ(s->received().substr(0, 12), c.status) << s->received();
        // Refused once the limit is passed, not after the whole body.
        EXPECT_LT(sent, size_t(1) << 20);
    }
    // The refused requests must leave the server able to serve a normal call.
    EXPECT_EQ(healthyCall(server), 200);
}

TEST(ServerHttp, SlowIdleAndSilentClientsAreDroppedOnTheirDeadlines) {
    TestStore db(Kind::Sqlite);
    QTemporaryDir dir;
    const QString cert = dir.filePath(QStringLiteral("server.pem")),
                  key = dir.filePath(QStringLiteral("server.key"));
    writeCertificate(cert, key);
    // The request and idle deadlines differ from each other and from the one-second pair, so the
    // moment of the close tells which of them ended the connection.
    const QStringList deadlines{QStringLiteral("--header-timeout"),    QStringLiteral("1"),
                                QStringLiteral("--request-timeout"),   QStringLiteral("3"),
                                QStringLiteral("--idle-timeout"),      QStringLiteral("1.5"),
                                QStringLiteral("--handshake-timeout"), QStringLiteral("1")};
    ServerProcess plain(QStringList{QStringLiteral("--db"), db.url()} + deadlines);
    ServerProcess tls(QStringList{QStringLiteral("--db"), db.url(), QStringLiteral("--cert"), cert,
                                  QStringLiteral("--key"), key} +
                      deadlines);

    // One client's behaviour and the window in which the server must close on it. The window opens
    // a little before the deadline, because the server's timer may start before the test's own,
    // and ends well after it to allow for a loaded machine.
    struct Case {
        const char* name;
        const ServerProcess& server;
        std::string first;        // sent at once
        std::string trickle;      // then one byte of it every 100 ms, until the server closes
        double earliest, latest;  // seconds until the close
    };
    const std::string call =
        header("Content-Type: application/json\r\nContent-Length: " + std::to_string(kGet.size()) +
               "\r\n") +
        kGet;
    // The header deadline (1 s) ends what sends no whole header, long before the request's
    // (3 s), which ends a body that trickles in.
    const Case cases[] = {
        {"silent socket", plain, "", "", 0.8, 2.0},
        {"one byte, then nothing", plain, "P", "", 0.8, 2.0},
        {"slow header", plain, "P", std::string(200, 'X'), 0.8, 2.0},
        {"slow body", plain, header("Content-Type: application/json\r\nContent-Length: 1000\r\n"),
         std::string(200, ' '), 2.8, 4.5},
        {"idle after a call", plain, call, "", 1.3, 3.0},
        {"TLS port, no handshake", tls, "", "", 0.8, 2.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto s = connect(c.server);
        ASSERT_TRUE(s->connected());
        // Taken once the connection exists, for the deadlines that run from the connection or the
        // first bytes; the idle case resets it below.
        auto start = Clock::now();
        s->send(c.first);
        if (c.name == std::string("idle after a call")) {
            ASSERT_TRUE(s->waitFor("\"result\"", 1000ms));
            start = Clock::now();  // the idle deadline runs from the answer
        }
        bool closed = false;
        // Sends at most one byte per pass and waits up to 100 ms for the close. The 200 bytes of a
        // trickle would last about 20 s, beyond the deadlines tested, and the slow body declares
        // 1000, so the request cannot complete. The cap of 6 s lies past the latest window, 4.5 s.
        for (size_t i = 0; !closed && secondsSince(start) < 6; ++i) {
            if (i < c.trickle.size())
                s->send(c.trickle.substr(i, 1));
            closed = s->closedWithin(100ms);
        }
        // If the loop ran out of time there is no close to measure, so the window is not checked.
        ASSERT_TRUE(closed);
        const double after = secondsSince(start);
        EXPECT_GE(after, c.earliest);
        EXPECT_LE(after, c.latest);
    }
    EXPECT_EQ(healthyCall(plain), 200);
    EXPECT_TRUE(plain.log().contains(u"cabeçalho não chegou no prazo"));
}

TEST(ServerHttp, CallsAreServedWhileSlowClientsOutnumberTheWorkers) {
    TestStore db(Kind::Sqlite);
    ServerProcess server({QStringLiteral("--db"), db.url(), QStringLiteral("--threads"),
                          QStringLiteral("2"), QStringLiteral("--quiet")});
    std::vector<std::unique_ptr<RawSocket>> slow;
    // Odd sockets stop inside the request line, even ones after a complete header whose 100-byte
    // body never comes, so the two workers face twenty clients of each kind.
    for (int i = 0; i < 40; ++i) {
        slow.push_back(connect(server));
        slow.back()->send(i % 2 ? "P"
                                : header("Content-Type: application/json\r\n"
                                         "Content-Length: 100\r\n"));
    }
    for (int round = 0; round < 5; ++round) {
        // One byte per round keeps the slow clients active: after five rounds the bodies have 5 of
        // their 100 bytes and the other requests still have no complete header.
        for (auto& s : slow) s->send(" ");
        EXPECT_EQ(healthyCall(server), 200) << "round " << round;
    }
}

// Answers pile up on a client that sends its calls one after the other without reading (its
// receive buffer kept small): once the server's socket takes no more, the rest of each answer
// waits for the client, and every answer still arrives whole, once and in order.
TEST(ServerHttp, PipelinedAnswersAClientDoesNotReadYetArriveWholeAndInOrder) {
    TestStore db(Kind::Sqlite);
    ServerProcess server({QStringLiteral("--db"), db.url(), QStringLiteral("--quiet")});
    // A plain socket, because the receive buffer has to be set before connecting: TCP settles how
    // far its window can grow during the handshake.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    const int small = 4096;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(uint16_t(server.port()));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

    constexpr int kCalls = 6000;
    std::string calls;
    // The body grows with the digits of the id, so its length is worked out for each call; a wrong
    // length would shift the start of every call behind it.
    for (int id = 1; id <= kCalls; ++id) {
        const std::string body = R"({"jsonrpc":"2.0","id":)" + std::to_string(id) +
                                 R"(,"method":"GetCSOSN","params":["01","T","S","01"]})";
        calls += header("Content-Type: application/json\r\nContent-Length: " +
                        std::to_string(body.size()) + "\r\n") +
                 body;
    }
    // The server stops reading calls while its answers wait: the calls go from a thread of
    // their own.
    std::thread sender([&] {
        // send() may take just part of the data, so the loop goes on from what was accepted. It
        // ends early on an error, which is also how the shutdown in Joined releases it.
        for (size_t sent = 0; sent < calls.size();) {
            // MSG_NOSIGNAL makes a closed connection an error result; otherwise SIGPIPE would end
            // the whole test program.
            const ssize_t n = ::send(fd, calls.data() + sent, calls.size() - sent, MSG_NOSIGNAL);
            if (n <= 0)
                break;
            sent += size_t(n);
        }
    });
    // Ends the sender however the test leaves, including through a failed ASSERT, since destroying
    // a thread that was not joined terminates the program. It is declared after sender and calls,
    // so it is destroyed first, while both still exist.
    struct Joined {
        std::thread& sender;
        int fd;
        // The order matters: shutdown wakes a blocked send(), join waits for the thread, and just
        // then is the descriptor closed, so the thread cannot use a number already given to
        // another file.
        ~Joined() {
            ::shutdown(fd, SHUT_RDWR);  // a sender still blocked gives up
            sender.join();
            ::close(fd);
        }
    } joined{sender, fd};
    // Half a second without reading lets the answers fill the small receive buffer and back up
    // into the server.
    std::this_thread::sleep_for(500ms);
    // Each answer is read as it completes: its status, its whole body, its id.
    std::string received;
    // Offset of the first answer not yet checked; what lies before it has been verified, what lies
    // after it may be incomplete.
    size_t at = 0;
    int answers = 0;
    // Bounds the whole exchange, so that answers trickling in slowly cannot keep the loop going
    // without end.
    const auto deadline = Clock::now() + 60s;
    while (answers < kCalls) {
        // Searches from the current answer on; when its header is still incomplete, control falls
        // through to the read below.
        const size_t headerEnd = received.find("\r\n\r\n", at);
        if (headerEnd != std::string::npos) {
            const std::string head = received.substr(at, headerEnd - at);
            ASSERT_EQ(head.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << head;
            const size_t length = head.find("Content-Length: ");
            ASSERT_NE(length, std::string::npos) << head;
            // 16 is the length of "Content-Length: ", and stoul stops at the carriage return
            // behind the digits.
            const size_t size = std::stoul(head.substr(length + 16));
            // The 4 is the blank line's CRLF CRLF. With a header ending at offset 100 and a body
            // of 50, the answer is whole once 154 bytes are there, and the next one starts at 154.
            if (received.size() >= headerEnd + 4 + size) {
                ++answers;
                // The count is raised first, so the first answer must carry id 1. The comma
                // belongs to the comparison: without it, id 1 would also match an answer with id
                // 10.
                const std::string start =
                    R"({"jsonrpc":"2.0","id":)" + std::to_string(answers) + ",";
                EXPECT_EQ(received.compare(headerEnd + 4, start.size(), start), 0)
                    << received.substr(headerEnd + 4, 60);
                // One read may bring several answers, so the next is looked for in what is already
                // held before the socket is waited on again.
                at = headerEnd + 4 + size;
                continue;
            }
        }
        // A second of silence, the overall deadline, an error or the end of the connection leaves
        // the loop; the count checked below then shows how many answers are missing.
        pollfd p{fd, POLLIN, 0};
        if (Clock::now() > deadline || ::poll(&p, 1, 1000) <= 0)
            break;
        char buffer[65536];
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            break;
        received.append(buffer, size_t(n));
    }
    // Also fails when the data ends in the middle of an answer, as at moves past complete ones
    // alone.
    EXPECT_EQ(at, received.size()) << "bytes past the last answer";
    EXPECT_EQ(answers, kCalls);
}

TEST(ServerHttp, ConnectionsPastTheCapAreRefusedWithAClearAnswer) {
    TestStore db(Kind::Sqlite);
    ServerProcess server({QStringLiteral("--db"), db.url(), QStringLiteral("--max-connections"),
                          QStringLiteral("3")});
    std::vector<std::unique_ptr<RawSocket>> held;
    // Each held connection answered once: the server has taken all three before the fourth.
    for (int i = 0; i < 3; ++i) {
        held.push_back(connect(server));
        held.back()->send("GET /health HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        ASSERT_TRUE(held.back()->waitFor("HTTP/1.1 200", 2000ms)) << held.back()->received();
    }
    // This client sends nothing: the 503 has to come for the connection itself, not in reply to a
    // request.
    auto refused = connect(server);
    ASSERT_TRUE(refused->closedWithin(2000ms));
    EXPECT_EQ(refused->received().substr(0, 12), "HTTP/1.1 503") << refused->received();
    EXPECT_NE(refused->received().find("conexões"), std::string::npos);

    // Destroying the socket closes it and frees one of the three places.
    held.pop_back();
    // The server notices the closed connection soon after; until then it may still refuse.
    int status = -1;
    // Each try is a new connection and may itself be refused while the server still counts the
    // closed one, so a status other than 200 is final only after three seconds.
    for (const auto until = Clock::now() + 3s; status != 200 && Clock::now() < until;)
        status = healthyCall(server);
    EXPECT_EQ(status, 200);
    EXPECT_TRUE(server.log().contains(u"recusada: conexões demais"));
}

// The connections of one client are capped by its address, those of another are still served;
// silent sockets count like any other, and a closed one frees its place.
TEST(ServerHttp, OneAddressIsCappedWhileAnotherIsServed) {
    TestStore db(Kind::Sqlite);
    ServerProcess server({QStringLiteral("--db"), db.url(),
                          QStringLiteral("--max-connections-per-address"), QStringLiteral("3")});
    const std::string health = "GET /health HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    auto from = [&](const char* source) {
        return std::make_unique<RawSocket>(server.host().toStdString(), server.port(), 0, source);
    };
    std::vector<std::unique_ptr<RawSocket>> held;
    held.push_back(from("127.0.0.1"));
    held.back()->send(health);
    ASSERT_TRUE(held.back()->waitFor("HTTP/1.1 200", 2000ms)) << held.back()->received();
    for (int i = 0; i < 2; ++i) held.push_back(from("127.0.0.1"));  // silent
    std::this_thread::sleep_for(200ms);                             // accepted by now

    // The fourth from this address, after one that was answered and two silent ones; it is refused
    // without having sent a request.
    auto refused = from("127.0.0.1");
    ASSERT_TRUE(refused->closedWithin(2000ms));
    EXPECT_EQ(refused->received().substr(0, 12), "HTTP/1.1 503") << refused->received();
    EXPECT_NE(refused->received().find("Este endereço"), std::string::npos);

    // Served while the first address still holds its three places, so the refusal above comes from
    // the address and not from a total.
    for (const char* other : {"127.0.0.2", "127.0.0.3"}) {
        SCOPED_TRACE(other);
        auto s = from(other);
        s->send(health);
        EXPECT_TRUE(s->waitFor("HTTP/1.1 200", 2000ms)) << s->received();
    }

    held.pop_back();
    bool served = false;
    // The socket of a failed try is closed at the end of its pass, so the tries do not pile up
    // against the cap they are testing.
    for (const auto until = Clock::now() + 3s; !served && Clock::now() < until;) {
        auto s = from("127.0.0.1");
        s->send(health);
        served = s->waitFor("HTTP/1.1 200", 500ms);
    }
    EXPECT_TRUE(served);
    EXPECT_TRUE(server.log().contains(u"recusada: conexões demais deste endereço"));
}

// How connections are grouped and counted: an IPv4 address alone, an IPv6 /64 together, an
// IPv4-mapped address with its IPv4 twin; past the total cap nobody gets in.
TEST(ServerHttp, ConnectionCapsCountAnAddressOrAnIpv6PrefixAsOneClient) {
    namespace ip = boost::asio::ip;
    // Six connections in all, two for each client.
    HttpConnections connections(6, 2);
    // A slot holds its place for as long as it lives, so the slots are kept here; letting them go
    // after each step would free the places being counted.
    std::vector<HttpConnectionSlot> open;
    struct Step {
        const char* peer;
        std::optional<HttpRefusal> expected;
    };
    const Step steps[] = {
        {"2001:db8::1", std::nullopt},
        {"2001:db8::ffff:2", std::nullopt},
        {"2001:db8::abcd", HttpRefusal::TooManyFromAddress},  // same /64
        {"2001:db8:0:1::1", std::nullopt},                    // the next /64
        {"10.0.0.1", std::nullopt},
        {"::ffff:10.0.0.1", std::nullopt},
        {"10.0.0.1", HttpRefusal::TooManyFromAddress},
        {"10.0.0.2", std::nullopt},  // the sixth
        {"10.0.0.3", HttpRefusal::TooManyConnections},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.peer);
        HttpConnectionSlot slot;
        EXPECT_EQ(connections.reserve(ip::make_address(step.peer), slot), step.expected);
        // Slots of refused steps are stored too, so the positions in open match those in steps and
        // front() is the first /64 connection.
        open.push_back(std::move(slot));
    }
    // Replacing the slot releases its place. That leaves five in all and one for this /64, so the
    // reservation below passes both caps.
    open.front() = HttpConnectionSlot();  // one of 2001:db8::/64 closes
    HttpConnectionSlot again;
    EXPECT_EQ(connections.reserve(ip::make_address("2001:db8::99"), again), std::nullopt);
}

TEST(ServerHttp, StopEndsAtOnceWhileIdleAndSlowConnectionsAreOpen) {
    TestStore db(Kind::Sqlite);
    ServerProcess server({QStringLiteral("--db"), db.url()});
    // Three kinds of open connection: five that sent nothing, one stopped in the middle of its
    // request line, and one kept alive after a finished call.
    std::vector<std::unique_ptr<RawSocket>> open;
    for (int i = 0; i < 5; ++i) open.push_back(connect(server));
    open.push_back(connect(server));
    open.back()->send("POST /FIS");
    auto keptAlive = connect(server);
    keptAlive->send(header("Content-Type: application/json\r\nContent-Length: " +
                           std::to_string(kGet.size()) + "\r\n") +
                    kGet);
    // Waiting for the answer makes sure this connection is idle, not in the middle of a call, when
    // the server is told to stop.
    ASSERT_TRUE(keptAlive->waitFor("\"result\"", 1000ms));

    const auto start = Clock::now();
    // The deadlines keep their defaults here, so an end within a second means that stopping closes
    // the connections itself; 0 is a normal exit.
    EXPECT_EQ(server.stop(), 0);
    EXPECT_LT(secondsSince(start), 1.0);
}

TEST(ServerHttp, NotificationsGetNoContentAndBatchesAnArray) {
    TestStore db(Kind::Sqlite);
    ServerProcess server({QStringLiteral("--db"), db.url()});
    httplib::Client c(server.host().toStdString(), server.port());
    // The same call as kGet without an id, which is what makes it a notification in JSON-RPC: it
    // gets no answer, not even for its result.
    const std::string notification =
        R"({"jsonrpc":"2.0","method":"GetCSOSN","params":["01","T","S","01"]})";
    auto none = c.Post(kPath, notification, "application/json");
    ASSERT_TRUE(none);
    EXPECT_EQ(none->status, 204);
    EXPECT_EQ(none->body, "");
    // One call and one notification: the answer is still an array, though it has a single call to
    // report.
    auto batch = c.Post(kPath, "[" + kGet + "," + notification + "]", "application/json");
    ASSERT_TRUE(batch);
    EXPECT_EQ(batch->status, 200);
    EXPECT_EQ(batch->body.substr(0, 2), "[{");
    // With nothing to report the server answers 204 and no body, not an empty array.
    auto onlyNotifications = c.Post(kPath, "[" + notification + "]", "application/json");
    ASSERT_TRUE(onlyNotifications);
    EXPECT_EQ(onlyNotifications->status, 204);
}

TEST(ServerHttp, TokensStayOutOfTheProcessListAndTheLog) {
    TestStore db(Kind::Sqlite);
    QTemporaryDir dir;
    const std::string token = "f1le-T0ken_secret-0123456789abcdef";
    const QString tokenFile = dir.filePath(QStringLiteral("token"));
    {
        // The scope closes the file, and so writes it out, before the server that reads it is
        // started.
        QFile f(tokenFile);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The file ends in a newline, as an editor would leave it, while the client below sends
        // the token without one; the accepted call shows that the newline is not taken as part of
        // the token.
        f.write(QByteArray::fromStdString(token + "\n"));
        f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
    const std::string commandLineToken = "cmdl1ne-T0ken_secret-0123456789abcdef";
    ServerProcess fromFile(
        {QStringLiteral("--db"), db.url(), QStringLiteral("--token-file"), tokenFile});
    ServerProcess fromCommandLine({QStringLiteral("--db"), db.url(), QStringLiteral("--token"),
                                   QString::fromStdString(commandLineToken)});
    // The server is held by a reference that is not const, because the test stops it.
    struct Case {
        const char* name;
        ServerProcess& server;
        std::string token;
    };
    Case cases[] = {{"--token-file", fromFile, token},
                    {"--token", fromCommandLine, commandLineToken}};
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        httplib::Client http(c.server.host().toStdString(), c.server.port());
        // A call without a token must fail first; otherwise the 200 below would not show that the
        // token is being checked.
        auto refused = http.Post(kPath, kGet, "application/json");
        ASSERT_TRUE(refused);
        EXPECT_EQ(refused->status, 401);
        auto accepted =
            http.Post(kPath, {{"Authorization", "Bearer " + c.token}}, kGet, "application/json");
        ASSERT_TRUE(accepted);
        EXPECT_EQ(accepted->status, 200);
        // Read while the server is running, since its entry in /proc goes away with the process.
        const QString commandLine = readProcFile(c.server.pid(), "cmdline");
        // Shows that the command line was really read: an empty text would pass the next check as
        // well.
        EXPECT_TRUE(commandLine.contains(u"--db")) << commandLine.toStdString();
        EXPECT_FALSE(commandLine.contains(QString::fromStdString(c.token)))
            << commandLine.toStdString();
        // The log is searched after the stop, so that it includes what the server writes while
        // shutting down.
        c.server.stop();
        EXPECT_FALSE(c.server.log().contains(QString::fromStdString(c.token)));
    }
}

// A server that listens on a host name; the health routes answer HEAD as they answer GET, less
// the body; the Bearer scheme is read in any letter case.
TEST(ServerHttp, HostNamesHeadRequestsAndTheBearerSchemeInAnyCase) {
    TestStore db(Kind::Sqlite);
    const std::string token = "t0ken-de-servico-com-32-caracteres!";
    ServerProcess server({QStringLiteral("--db"), db.url(), QStringLiteral("--listen"),
                          QStringLiteral("localhost:0"), QStringLiteral("--token"),
                          QString::fromStdString(token)});
    // Port 0 asks the system for a free port, so the host must come back as given and the port as
    // the one actually assigned.
    ASSERT_EQ(server.host(), u"localhost");
    ASSERT_GT(server.port(), 0);
    struct Case {
        const char* name;
        std::string request;  // method and path
        std::string authorization;
        int status;
    };
    // Around the accepted forms stand their near misses: with the space left out, "Bearer" runs
    // into the token and gives 401, whereas two spaces are accepted. The PUT carries a valid
    // token, so its 405 is about the method.
    const Case cases[] = {
        {"GET with Bearer", "GET /health", "Bearer " + token, 200},
        {"HEAD /health", "HEAD /health", "Bearer " + token, 200},
        {"HEAD /metrics", "HEAD /metrics", "Bearer " + token, 200},
        {"lower-case scheme", "GET /health", "bearer " + token, 200},
        {"upper-case scheme, two spaces", "GET /health", "BEARER  " + token, 200},
        {"scheme run into the token", "GET /health", "Bearer" + token, 401},
        {"another scheme", "GET /health", "Basic " + token, 401},
        {"HEAD without a credential", "HEAD /health", "", 401},
        {"PUT /health", "PUT /health", "Bearer " + token, 405},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RawSocket socket(server.host().toStdString(), server.port());
        ASSERT_TRUE(socket.connected());
        // Connection: close makes the server end the connection after its answer, so the close
        // marks the answer as complete, even for HEAD, whose length announces a body that does not
        // follow. An empty authorization leaves the header line out altogether.
        socket.send(c.request + " HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n" +
                    (c.authorization.empty() ? "" : "Authorization: " + c.authorization + "\r\n") +
                    "\r\n");
        ASSERT_TRUE(socket.closedWithin(10s));
        const std::string& answer = socket.received();
        EXPECT_EQ(answer.substr(0, 12), "HTTP/1.1 " + std::to_string(c.status)) << answer;
        const size_t headerEnd = answer.find("\r\n\r\n");
        ASSERT_NE(headerEnd, std::string::npos) << answer;
        const std::string body = answer.substr(headerEnd + 4);
        // Holds for the refused HEAD too: the 401 must come without a body and still give the
        // length a GET would have had.
        if (c.request.rfind("HEAD", 0) == 0) {
            EXPECT_EQ(body, "") << "HEAD gets no body";
            EXPECT_EQ(answer.find("Content-Length: 0\r\n"), std::string::npos)
                << "the length is the GET answer's: " << answer;
        } else {
            EXPECT_FALSE(body.empty()) << answer;
        }
        // HTTP requires a 405 to list the methods that the path does accept.
        if (c.status == 405) {
            EXPECT_NE(answer.find("Allow: GET, HEAD\r\n"), std::string::npos) << answer;
        }
    }
}

TEST(ServerHttp, HealthAnswersItsUnavailableBodyWhenTheDatabaseIsGone) {
    // Runs on PostgreSQL alone, since the test takes the database away by dropping it on the
    // server.
    if (TestStore::postgresUrl().isEmpty())
        GTEST_SKIP() << TestStore::postgresSkipReason();
    TestStore db(Kind::Postgres);
    ServerProcess server(
        {QStringLiteral("--db"), db.url(), QStringLiteral("--threads"), QStringLiteral("1")});
    httplib::Client c(server.host().toStdString(), server.port());
    auto up = c.Get("/health");
    ASSERT_TRUE(up);
    EXPECT_EQ(up->status, 200);
    // The version is a string literal joined in by the compiler. No --max-body is given, so the
    // size is the default, 8 × 1024 × 1024 = 8388608 bytes.
    EXPECT_EQ(up->body,
              R"({"status":"ok","message":"FIS41730.rdmCSOSN","version":")" CSOSN_PROGRAM_VERSION
              R"(","maxBodyBytes":8388608})");

    // A connection to another database than the one under test, as PostgreSQL does not drop the
    // database a session is connected to. FORCE ends the sessions that the server still holds
    // there, which would otherwise block the drop.
    Store admin(DatabaseUrl::parse(TestStore::postgresUrl()));
    admin.execDirect(QStringLiteral("DROP DATABASE %1 WITH (FORCE)")
                         .arg(DatabaseUrl::parse(db.url()).database()));
    auto down = c.Get("/health");
    ASSERT_TRUE(down);
    EXPECT_EQ(down->status, 503);
    // Compares just the fixed start, because the text of the reason comes from the failure itself.
    // That start is 35 characters long, so a body of more than 40 must have something behind it.
    EXPECT_EQ(down->body.rfind(R"({"status":"unavailable","message":")", 0), 0u) << down->body;
    EXPECT_GT(down->body.size(), 40u) << "the reason is missing: " << down->body;
}

}  // namespace
