#pragma once

#include <httplib.h>

#include <sys/socket.h>

// An httplib server whose listening socket queues many pending connections. Debian's
// cpp-httplib is built with a listen backlog of 5: sixteen clients connecting at once overflow
// it, and the kernel drops the surplus connection attempts (clients then wait a second for
// the retry, or fail). Calling listen() again on the bound socket raises the backlog.
template <typename Server>
class WideBacklog : public Server {
public:
    using Server::Server;

    void widenBacklog() { ::listen(this->svr_sock_, SOMAXCONN); }
};
