// A PostgreSQL database that refuses connections is asked again only after a pause that grows
// with each failure: a burst of calls makes one attempt, not one each, and the clerk's message
// names no address.
#include "LoopbackSocket.h"
#include "Store.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>
#include <atomic>
#include <chrono>
#include <thread>

namespace {

// Takes every connection and closes it at once, as a database that refuses them.
class RefusingListener {
public:
    RefusingListener() {
        fd_ = bindLoopback();
        port_ = boundPort(fd_);
        listen(fd_, 64);
        thread_ = std::thread([this] {
            for (;;) {
                const int client = accept(fd_, nullptr, nullptr);
                if (client < 0)
                    return;
                ++accepted;
                close(client);
            }
        });
    }
    ~RefusingListener() {
        shutdown(fd_, SHUT_RDWR);
        close(fd_);
        thread_.join();
    }
    int port() const { return port_; }
    std::atomic<int> accepted{0};

private:
    int fd_ = -1;
    int port_ = 0;
    std::thread thread_;
};

TEST(StoreReopen, ABurstOfCallsAgainstARefusingDatabaseMakesOneAttempt) {
    RefusingListener database;
    // One TCP connection per attempt: no SSL or GSS negotiation first.
    Store store(DatabaseUrl::parse(
        QStringLiteral("postgresql://csosn@127.0.0.1:%1/csosn?sslmode=disable&gssencmode=disable")
            .arg(database.port())));
    for (int call = 0; call < 20; ++call) {
        QString reason;
        EXPECT_FALSE(store.ping(&reason));
        EXPECT_TRUE(reason.startsWith(u"Não foi possível abrir o banco de dados")) << call;
        EXPECT_FALSE(reason.contains(QString::number(database.port()))) << reason.toStdString();
    }
    const int burst = database.accepted;
    EXPECT_GE(burst, 1);
    EXPECT_LE(burst, 2);  // the first attempt, and at most one after the first short pause

    // Past the pause the database is asked again.
    std::this_thread::sleep_for(std::chrono::milliseconds(4 * Store::kReopenFirstMs));
    EXPECT_FALSE(store.ping());
    EXPECT_GT(database.accepted, burst);
}

}  // namespace
