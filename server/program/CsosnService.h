#pragma once

#include "Authenticator.h"
#include "CsosnEndpoint.h"
#include "HttpServer.h"

class Store;

// csosn-server's parts wired together: the remote module's endpoint over the store, with who
// may call it, served by the HTTP stack. The program and the in-process tests start this.
class CsosnService {
public:
    CsosnService(Store& store, HttpOptions http, Authenticator::Settings auth = {},
                 RpcDispatcher::Limits limits = {}, CsosnEndpoint::Settings calls = {});

    // bind() and serve() on a thread of the server's own; the destructor stops it.
    int start() { return http_.start(); }
    HttpServer& http() { return http_; }
    CsosnEndpoint& endpoint() { return endpoint_; }

private:
    CsosnEndpoint endpoint_;
    HttpServer http_;  // declared after the endpoint it serves, so that it stops first
};
