#pragma once

#include <chrono>
#include <string>

// A TCP connection to a test server driven byte by byte, to play slow, idle or hostile
// clients. Loopback only.
class RawSocket {
public:
    // receiveBuffer, when given, is the socket's receive buffer (SO_RCVBUF) from the start: a
    // client that does not read then holds back all but a few KiB of an answer. source, when
    // given, is the address the connection comes from (any of 127.0.0.0/8 on loopback), to play
    // several clients.
    RawSocket(const std::string& host, int port, int receiveBuffer = 0,
              const std::string& source = {});
    ~RawSocket();
    RawSocket(const RawSocket&) = delete;
    RawSocket& operator=(const RawSocket&) = delete;

    bool connected() const { return fd_ >= 0; }
    // False once the server closed the connection (or reset it).
    bool send(const std::string& bytes);
    // Reads what arrives within the wait; stops early once the server closed the connection.
    std::string receive(std::chrono::milliseconds wait);
    // Reads until text has arrived (true) or the wait is over.
    bool waitFor(const std::string& text, std::chrono::milliseconds wait);
    // True when the server closed the connection within the wait (what arrived before is kept
    // in received()).
    bool closedWithin(std::chrono::milliseconds wait);
    const std::string& received() const { return received_; }

private:
    int fd_ = -1;
    bool closed_ = false;
    std::string received_;
};
