#pragma once

#include <atomic>
#include <functional>
#include <thread>

// A TCP server on 127.0.0.1 for tests that play a peer of their own (a raw HTTP answer, a relay
// that holds requests): it listens on a port the system picks and hands each connection it
// accepts, one after another on a thread of its own, to serve(client), then closes it. The
// destructor stops accepting and waits for the connection being served; a serve() that waits on
// its peer looks at stopping() to give up.
class LoopbackServer {
public:
    explicit LoopbackServer(std::function<void(int client)> serve);
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    int port() const { return port_; }
    bool stopping() const { return stopping_; }

private:
    std::function<void(int)> serve_;
    std::atomic<bool> stopping_{false};
    int fd_ = -1;
    int port_ = 0;
    std::thread thread_;
};
