#pragma once

#include "CallDeadline.h"
#include "HttpHandler.h"
#include "RpcDispatcher.h"
#include "ServerMetrics.h"

#include <atomic>
#include <chrono>
#include <functional>

class Store;

// How long a call may take (CsosnEndpoint below).
struct CsosnEndpointSettings {
    std::chrono::milliseconds callTimeout{30'000};
    // How long /health/ready waits for the database's write check.
    std::chrono::milliseconds readyTimeout{2'000};
    // The HTTP stack's limit of a body, which its refusal (413) names.
    size_t maxBodyBytes = size_t(8) << 20;
};

// What csosn-server answers over HTTP:
//   POST /FIS41730.rdmCSOSN   JSON-RPC 2.0 calls of the remote module (application/json)
//   GET  /health              200 when the store answers, 503 when it does not
//   GET  /health/live         200 while the process serves (answered on the I/O thread)
//   GET  /health/ready        200 when the server should be sent calls: not stopping, its
//                             queue of waiting calls not full, and the store takes a write
//                             within readyTimeout (a read-only standby does not); else 503
//   GET  /metrics             the server's counters in the Prometheus text format
//   HEAD on both: the same status and header, without the body
// Callers are identified by "Authorization: Bearer ..." (a session or the service token): the
// module's calls by the dispatcher (Login needs none), /health and /metrics here (/health/live
// and /health/ready need none: load balancers ask them, and they tell nothing but the state);
// without a caller the answer is 401, whose body says "login": true when the server has users.
// Every request and every refusal gets one line in the call log. A large answer (a GetCSOSN's, a
// batch's) goes out in chunked transfer coding while it is written (RpcDispatcher::dispatch's
// flush), and a batch lets calls that wait for a worker run between its own.
//
// Each request is served under a deadline (CallDeadline) counted from the moment its header
// arrived, so that time spent queued counts: callTimeout, or less when the client says in
// X-Call-Timeout (milliseconds) that it waits less, with a margin for the answer to reach it.
class CsosnEndpoint final : public HttpHandler {
public:
    using Settings = CsosnEndpointSettings;

    CsosnEndpoint(Store& store, Authenticator::Settings auth, RpcDispatcher::Limits limits = {},
                  Settings settings = {});

    std::optional<HttpResponse> admit(HttpRequest& request) override;
    HttpResponse serve(HttpRequest& request, HttpAnswerStream* stream) override;
    HttpResponse refused(HttpRefusal cause, const std::string& peer,
                         const HttpRequest* request) override;
    bool urgent(const HttpRequest& request) const override;

    // The server stops soon: /health/ready answers 503 from now on, calls are still served.
    void startDraining() { draining_ = true; }
    // Whether the queue of waiting calls is full, for /health/ready; set before serving.
    std::function<bool()> queueFull;
    void connectionsChanged(int open) override { metrics_.setOpenConnections(open); }

    const ServerMetrics& metrics() const { return metrics_; }
    ServerMetrics& metrics() { return metrics_; }

private:
    // A refusal (401, or 503 when the database cannot tell) for a request without a caller.
    std::optional<HttpResponse> unidentified(const HttpRequest& request, const QString& what);
    HttpResponse health(const HttpRequest& request);
    HttpResponse ready(const HttpRequest& request);
    HttpResponse metricsText(const HttpRequest& request);
    HttpResponse call(HttpRequest& request, HttpAnswerStream* stream);
    CallDeadline::Clock::time_point deadlineOf(const HttpRequest& request) const;

    Store& store_;
    Settings settings_;
    RpcDispatcher dispatcher_;
    ServerMetrics metrics_;
    std::atomic<bool> draining_{false};
};
