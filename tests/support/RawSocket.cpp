/*
 * Drives one blocking IPv4 connection for a test. The constructor connects or leaves fd_ at -1,
 * which turns the other methods into quick failures. receive() is the one place that reads: it
 * appends to received_ and sets closed_, and waitFor() and closedWithin() are built on it.
 */
#include "RawSocket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

RawSocket::RawSocket(const std::string& host, int port, int receiveBuffer,
                     const std::string& source) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Set before connect, because TCP settles its window scale during the handshake.
    if (fd_ >= 0 && receiveBuffer > 0)
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    if (fd_ >= 0 && !source.empty()) {
        // Port 0 stays in the zeroed struct, so the system picks the source port and only the
        // address is fixed.
        sockaddr_in from{};
        from.sin_family = AF_INET;
        inet_pton(AF_INET, source.c_str(), &from.sin_addr);
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(uint16_t(port));
    inet_pton(AF_INET, host.c_str(), &address.sin_addr);
    if (fd_ >= 0 && ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

RawSocket::~RawSocket() {
    if (fd_ >= 0)
        ::close(fd_);
}

bool RawSocket::send(const std::string& bytes) {
    size_t sent = 0;
    while (fd_ >= 0 && sent < bytes.size()) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error return instead of a
        // SIGPIPE, which would end the test program.
        const ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        sent += size_t(n);
    }
    return fd_ >= 0;
}

std::string RawSocket::receive(std::chrono::milliseconds wait) {
    const size_t before = received_.size();
    const auto end = std::chrono::steady_clock::now() + wait;
    while (fd_ >= 0 && !closed_) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            end - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, int(left.count())) <= 0)
            break;
        char buffer[4096];
        const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
        // 0 is an orderly close and a negative value an error such as a reset; both count as
        // closed.
        if (n <= 0) {
            closed_ = true;
            break;
        }
        received_.append(buffer, size_t(n));
    }
    return received_.substr(before);
}

bool RawSocket::closedWithin(std::chrono::milliseconds wait) {
    receive(wait);
    return closed_;
}

bool RawSocket::waitFor(const std::string& text, std::chrono::milliseconds wait) {
    const auto end = std::chrono::steady_clock::now() + wait;
    // Searches everything received so far, so text split over two reads, or read by an earlier
    // call, is found.
    while (received_.find(text) == std::string::npos && !closed_ &&
           std::chrono::steady_clock::now() < end)
        receive(std::chrono::milliseconds(10));
    return received_.find(text) != std::string::npos;
}
