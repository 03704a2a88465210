#pragma once

#include <netinet/in.h>

// TCP sockets on 127.0.0.1 for tests that play a server, a silent peer or a closed port.

// The address 127.0.0.1:port.
sockaddr_in loopbackAddress(int port);
// A socket bound to 127.0.0.1:port (0: a free port the system picks), or -1 when the port
// cannot be bound. reuseAddress lets it take a port that a stopped server just left.
int bindLoopback(int port = 0, bool reuseAddress = false);
// The local port of a bound socket.
int boundPort(int fd);
