#pragma once

#include "HttpExchange.h"

#include <boost/asio/ip/address.hpp>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

class HttpConnections;

// A connection that the server can close when it stops.
class HttpConnectionBase {
public:
    virtual ~HttpConnectionBase() = default;
    // Closes the connection at once unless a call is in progress, which is answered first.
    virtual void stop() = 0;
};

// Where a client's connections are counted together: an IPv4 address by itself, an IPv6 one by
// its /64 prefix (one subscriber gets a whole /64 and can pick any address in it), an
// IPv4-mapped IPv6 address as the IPv4 address it carries.
std::string connectionGroup(const boost::asio::ip::address& peer);

// One open connection's place under the caps, from its accept to its close; moved from the
// accept to the connection, given back when the last holder is destroyed.
class HttpConnectionSlot {
public:
    HttpConnectionSlot() = default;
    HttpConnectionSlot(HttpConnections& owner, std::string group);
    HttpConnectionSlot(HttpConnectionSlot&& other) noexcept;
    HttpConnectionSlot& operator=(HttpConnectionSlot&& other) noexcept;
    ~HttpConnectionSlot();

private:
    HttpConnections* owner_ = nullptr;
    std::string group_;
};

// The open connections of a server: counted against the cap on all of them and the cap per
// client group (connectionGroup), and closed together at stop.
class HttpConnections {
public:
    // maxPerGroup 0: no cap per client.
    HttpConnections(int max, int maxPerGroup) : max_(max), maxPerGroup_(maxPerGroup) {}

    // A slot for a new connection from peer, or the cap that refuses it.
    std::optional<HttpRefusal> reserve(const boost::asio::ip::address& peer,
                                       HttpConnectionSlot& slot);
    void add(HttpConnectionBase* key, std::weak_ptr<HttpConnectionBase> connection);
    void remove(HttpConnectionBase* key);
    void stopAll();

    int max() const { return max_; }
    int maxPerGroup() const { return maxPerGroup_; }
    void setMax(int max) { max_ = max; }  // before serving

    // Told the new count whenever it changes (the handler's metrics); set before serving.
    std::function<void(int open)> onChange;

private:
    friend class HttpConnectionSlot;
    void release(const std::string& group);

    mutable std::mutex mutex_;
    int max_;
    int maxPerGroup_;
    int open_ = 0;
    std::unordered_map<std::string, int> openByGroup_;
    std::unordered_map<HttpConnectionBase*, std::weak_ptr<HttpConnectionBase>> connections_;
};
