/*
 * Counts open connections against a total cap and a per-client cap, and keeps weak references to
 * them for shutdown. A place taken by reserve() travels in a move-only slot whose destructor
 * returns it through release(), while add() and remove() maintain the registry separately. One
 * mutex guards the counts and the registry, and slots hold a raw pointer to their owner, which
 * must outlive them.
 */
#include "HttpConnections.h"

#include <algorithm>
#include <utility>
#include <vector>

std::string connectionGroup(const boost::asio::ip::address& peer) {
    if (peer.is_v4()) {
        const auto bytes = peer.to_v4().to_bytes();
        return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    }
    const auto v6 = peer.to_v6();
    if (v6.is_v4_mapped())
        return connectionGroup(boost::asio::ip::make_address_v4(boost::asio::ip::v4_mapped, v6));
    const auto bytes = v6.to_bytes();
    // Eight bytes are the /64, so 2001:db8:0:1::5 and 2001:db8:0:1::9 share a key; IPv4 keys have
    // four bytes and cannot collide.
    return std::string(reinterpret_cast<const char*>(bytes.data()), 8);
}

HttpConnectionSlot::HttpConnectionSlot(HttpConnections& owner, std::string group)
    : owner_(&owner), group_(std::move(group)) {}

// Nulling the source's owner keeps its destructor from releasing the same place twice.
HttpConnectionSlot::HttpConnectionSlot(HttpConnectionSlot&& other) noexcept
    : owner_(std::exchange(other.owner_, nullptr)), group_(std::move(other.group_)) {}

HttpConnectionSlot& HttpConnectionSlot::operator=(HttpConnectionSlot&& other) noexcept {
    if (this != &other) {
        if (owner_)
            owner_->release(group_);
        owner_ = std::exchange(other.owner_, nullptr);
        group_ = std::move(other.group_);
    }
    return *this;
}

HttpConnectionSlot::~HttpConnectionSlot() {
    if (owner_)
        owner_->release(group_);
}

std::optional<HttpRefusal> HttpConnections::reserve(const boost::asio::ip::address& peer,
                                                    HttpConnectionSlot& slot) {
    std::string group = connectionGroup(peer);
    {
        std::lock_guard lock(mutex_);
        if (open_ >= max_)
            return HttpRefusal::TooManyConnections;
        // A new group starts at 0 and cannot be refused below, so refusals leave no empty entries.
        int& ofGroup = openByGroup_[group];
        if (maxPerGroup_ > 0 && ofGroup >= maxPerGroup_)
            return HttpRefusal::TooManyFromAddress;
        ++ofGroup;
        ++open_;
        // Runs under mutex_: the callback must not re-enter this object.
        if (onChange)
            onChange(open_);
    }
    // Assigned after unlocking, because a slot already holding a place calls release(), which
    // locks mutex_.
    slot = HttpConnectionSlot(*this, std::move(group));
    return std::nullopt;
}

void HttpConnections::release(const std::string& group) {
    std::lock_guard lock(mutex_);
    --open_;
    const auto at = openByGroup_.find(group);
    if (at != openByGroup_.end() && --at->second <= 0)
        openByGroup_.erase(at);
    if (onChange)
        onChange(open_);
}

void HttpConnections::add(HttpConnectionBase* key, std::weak_ptr<HttpConnectionBase> connection) {
    std::lock_guard lock(mutex_);
    connections_.emplace(key, std::move(connection));
}

void HttpConnections::remove(HttpConnectionBase* key) {
    std::lock_guard lock(mutex_);
    connections_.erase(key);
}

void HttpConnections::stopAll() {
    // Strong references outlive the lock: dropping the last one under it would deadlock, as the
    // connection's destructor calls remove().
    std::vector<std::shared_ptr<HttpConnectionBase>> alive;
    {
        std::lock_guard lock(mutex_);
        for (auto& [key, weak] : connections_)
            if (auto c = weak.lock())
                alive.push_back(std::move(c));
    }
    for (auto& c : alive) c->stop();
}
