/*
 * Binds and listens before the accept thread starts, so a client can connect as soon as the
 * constructor returns. The destructor sets the stop flag before shutdown wakes accept, then joins
 * the thread.
 */
#include "LoopbackServer.h"

#include "LoopbackSocket.h"

#include <sys/socket.h>
#include <unistd.h>

LoopbackServer::LoopbackServer(std::function<void(int client)> serve)
    : serve_(std::move(serve)), fd_(bindLoopback()), port_(boundPort(fd_)) {
    ::listen(fd_, 8);
    thread_ = std::thread([this] {
        while (!stopping_) {
            const int client = ::accept(fd_, nullptr, nullptr);
            if (client < 0)
                return;
            serve_(client);
            ::close(client);
        }
    });
}

LoopbackServer::~LoopbackServer() {
    stopping_ = true;
    ::shutdown(fd_, SHUT_RDWR);  // wakes the accept
    ::close(fd_);
    thread_.join();
}
