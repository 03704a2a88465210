// A write sent with its request key whose answer is lost on the way (the server applied it,
// the client never heard): the host repeats it once on the next server that is ready, and the
// clerk gets the first outcome, stored once. A server that is up but not ready is passed over.
#include "AssignmentRow.h"
#include "EachStoreTest.h"
#include "LoopbackSocket.h"
#include "ServerAddress.h"
#include "ServerProcess.h"
#include "TNetConnection.h"
#include "TestSeed.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <sys/socket.h>
#include <unistd.h>
#include <atomic>
#include <csignal>
#include <thread>

namespace {

const QString kModule = QStringLiteral("FIS41730.rdmCSOSN");

QString address(const ServerProcess& p) {
    return QStringLiteral("%1:%2").arg(p.host()).arg(p.port());
}

// Stands before a real server: health checks are passed on and answered, a call is passed on
// with its headers, and its answer dropped with the connection, as when the link or the
// server fails between the commit and the answer.
class AnswerLosingProxy {
public:
    explicit AnswerLosingProxy(const ServerProcess& target) : target_(target) {
        fd_ = bindLoopback();
        port_ = boundPort(fd_);
        listen(fd_, 8);
        thread_ = std::thread([this] { serve(); });
    }
    ~AnswerLosingProxy() {
        stopping_ = true;
        shutdown(fd_, SHUT_RDWR);
        close(fd_);
        thread_.join();
    }
    QString address() const { return QStringLiteral("127.0.0.1:%1").arg(port_); }
    std::atomic<int> callsLost{0};

private:
    void serve() {
        while (!stopping_) {
            const int client = accept(fd_, nullptr, nullptr);
            if (client < 0)
                return;
            while (serveOne(client)) {
            }
            close(client);
        }
    }
    // One request of a kept-alive connection; false when the connection is to end.
    bool serveOne(int client) {
        std::string head;
        char c;
        while (head.find("\r\n\r\n") == std::string::npos && recv(client, &c, 1, 0) == 1) head += c;
        if (head.empty())
            return false;
        httplib::Headers headers;
        size_t length = 0;
        for (size_t at = head.find("\r\n") + 2; at < head.size() - 2;) {
            const size_t end = head.find("\r\n", at);
            const std::string line = head.substr(at, end - at);
            const size_t colon = line.find(':');
            std::string name = line.substr(0, colon), value = line.substr(colon + 2);
            if (name == "Content-Length")
                length = std::stoul(value);
            else if (name == "Authorization" || name == "Idempotency-Key" ||
                     name == "X-Call-Timeout")
                headers.emplace(name, value);
            at = end + 2;
        }
        std::string body(length, '\0');
        for (size_t i = 0; i < length && recv(client, &body[i], 1, 0) == 1; ++i) {
        }
        const std::string line = head.substr(0, head.find("\r\n"));
        const std::string path =
            line.substr(line.find(' ') + 1, line.rfind(' ') - line.find(' ') - 1);
        httplib::Client server(target_.host().toStdString(), target_.port());
        server.set_read_timeout(60, 0);
        if (line.rfind("GET ", 0) == 0) {
            auto answer = server.Get(path, headers);
            const std::string status = answer ? std::to_string(answer->status) : "502";
            const std::string text = answer ? answer->body : std::string();
            const std::string reply = "HTTP/1.1 " + status +
                                      " X\r\nContent-Type: application/json\r\nContent-Length: " +
                                      std::to_string(text.size()) + "\r\n\r\n" + text;
            ::send(client, reply.data(), reply.size(), MSG_NOSIGNAL);
            return true;
        }
        server.Post(path, headers, body, "application/json");  // applied there
        ++callsLost;
        return false;  // ... and its answer never comes back
    }

    const ServerProcess& target_;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
    int fd_ = -1;
    int port_ = 0;
};

class KeyedWrite : public EachStoreTest {
protected:
    void TearDown() override { ResetServerAddress(); }
    static void connect(TNetConnection& net) {
        net.SetServerName(kModule);
        net.OnBeforeConnect = [](TNetConnection& c) {
            c.SetHost(WebURL());
            c.SetPort(WebPort());
        };
        net.Connect();
    }
};

TEST_P(KeyedWrite, ALostAnswerIsRepeatedOnceOnTheNextServerAndAnswersTheFirstOutcome) {
    ServerProcess applying({QStringLiteral("--db"), db->url()});
    ServerProcess next({QStringLiteral("--db"), db->url()});
    AnswerLosingProxy lossy(applying);
    SetServerAddresses({lossy.address(), address(next)});
    TNetConnection net;
    connect(net);
    ASSERT_TRUE(net.Connected());
    const int before = db->count();

    AssignmentRow a;
    a.product = Seed::kFreeProduct;
    QString group, product = Seed::kFreeProduct;
    const PacketCodec::ServerResult result =
        net.Call(QStringLiteral("SetCSOSN"), {AssignmentRow::insert(a), &group, &product},
                 TNetConnection::Retry::WithRequestKey);
    EXPECT_EQ(lossy.callsLost, 1);
    ASSERT_TRUE(result.ok) << result.message.toStdString();
    EXPECT_EQ(result.data->rowCount(), 0u);  // stored: no CDERRO row, not "CSOSN_cad"
    EXPECT_EQ(db->count(), before + 1);
    EXPECT_EQ(net.Port(), next.port());
}

TEST_P(KeyedWrite, AServerThatIsUpButNotReadyIsPassedOver) {
    ServerProcess stopping(
        {QStringLiteral("--db"), db->url(), QStringLiteral("--drain-time"), QStringLiteral("60")});
    ServerProcess ready({QStringLiteral("--db"), db->url()});
    // Draining: it still serves /health and calls, but says it is not ready.
    ASSERT_EQ(::kill(stopping.pid(), SIGTERM), 0);
    httplib::Client probe(stopping.host().toStdString(), stopping.port());
    for (int i = 0; i < 100 && probe.Get("/health/ready")->status != 503; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(probe.Get("/health")->status, 200);

    SetServerAddresses({address(stopping), address(ready)});
    TNetConnection net;
    connect(net);
    ASSERT_TRUE(net.Connected());
    EXPECT_EQ(net.Port(), ready.port());
}

}  // namespace

CSOSN_ON_EACH_STORE(KeyedWrite);
