#pragma once

#include "AccessToken.h"
#include "HttpHandler.h"
#include "RpcDispatcher.h"
#include "ServerMetrics.h"

class Store;

// What csosn-server answers over HTTP:
//   POST /FIS41730.rdmCSOSN   JSON-RPC 2.0 calls of the remote module (application/json)
//   GET  /health              200 when the store answers, 503 when it does not
//   GET  /metrics             the server's counters in the Prometheus text format
// With a token every request without "Authorization: Bearer TOKEN" gets 401, /metrics too.
// Every request and every refusal gets one line in the call log.
class CsosnEndpoint final : public HttpHandler {
public:
    CsosnEndpoint(Store& store, AccessToken token);

    std::optional<HttpResponse> admit(HttpRequest& request) override;
    HttpResponse serve(HttpRequest& request) override;
    HttpResponse refused(HttpRefusal cause, const std::string& peer,
                         const HttpRequest* request) override;
    void connectionsChanged(int open) override { metrics_.setOpenConnections(open); }

    const ServerMetrics& metrics() const { return metrics_; }

private:
    HttpResponse health(const HttpRequest& request);
    HttpResponse metricsText(const HttpRequest& request);
    HttpResponse call(HttpRequest& request);

    Store& store_;
    AccessToken token_;
    RpcDispatcher dispatcher_;
    ServerMetrics metrics_;
};
