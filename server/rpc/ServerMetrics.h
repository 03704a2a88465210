#pragma once

#include <QString>
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

// What csosn-server counts about itself, served at GET /metrics in the Prometheus text format
// (version 0.0.4). Every series exists from the start (zero until something happens), and
// labels take only values of fixed lists: a method the module does not have counts as "other",
// so that no client can add series. Updated from any thread without locks.
class ServerMetrics {
public:
    static constexpr size_t kMethods = 9;  // the module's eight methods, then "other"
    // How an answered call ended.
    enum class Outcome {
        Ok,             // the module answered (a duplicate key answer included)
        Refused,        // the module refused the call with a message
        DatabaseError,  // the store failed under the call
        ProtocolError,  // a JSON-RPC error: not a request, unknown method, bad parameters
        InternalError,
    };
    // Why a request or connection was refused before any method ran.
    enum class Refusal {
        Unauthorized,
        NotFound,
        MethodNotAllowed,
        UnsupportedMediaType,
        TooManyConnections,
        TooManyFromAddress,
        HeaderTimeout,
        HandshakeTimeout,
        HandshakeFailed,
        RequestTimeout,
        BodyTooLarge,
        HeaderTooLarge,
        Malformed,
        Busy,  // every worker busy and the queue of waiting calls full
    };

    void callFinished(const QString& method, Outcome outcome, double seconds);
    void callStarted() { inProgress_.fetch_add(1, std::memory_order_relaxed); }
    void callEnded() { inProgress_.fetch_sub(1, std::memory_order_relaxed); }
    void setOpenConnections(int open) { openConnections_.store(open, std::memory_order_relaxed); }
    void databaseError() { databaseErrors_.fetch_add(1, std::memory_order_relaxed); }
    void refused(Refusal cause) {
        refusals_[size_t(cause)].fetch_add(1, std::memory_order_relaxed);
    }

    // The calls waiting for a worker, read when the text is rendered; set before serving.
    std::function<size_t()> queuedCalls;

    // The exposition text.
    std::string render() const;
    static constexpr const char* kContentType = "text/plain; version=0.0.4; charset=utf-8";

    // Upper bounds of the latency buckets, in seconds (the last, +Inf, is implied).
    static constexpr std::array<double, 14> kBuckets = {
        0.0005, 0.001, 0.0025, 0.005, 0.01, 0.025, 0.05, 0.1, 0.25, 0.5, 1, 2.5, 5, 10};

private:
    static constexpr size_t kOutcomes = 5;
    static constexpr size_t kRefusals = 14;

    struct Histogram {
        std::array<std::atomic<uint64_t>, kBuckets.size() + 1> buckets{};  // not cumulative
        std::atomic<uint64_t> count{0};
        std::atomic<uint64_t> sumNanoseconds{0};
    };

    std::array<std::array<std::atomic<uint64_t>, kOutcomes>, kMethods> calls_{};
    std::array<Histogram, kMethods> latency_{};
    std::atomic<int64_t> inProgress_{0};
    std::atomic<int64_t> openConnections_{0};
    std::atomic<uint64_t> databaseErrors_{0};
    std::array<std::atomic<uint64_t>, kRefusals> refusals_{};
};
