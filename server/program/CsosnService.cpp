/*
 * Joins endpoint and HTTP server both ways: calls reach endpoint_, queue figures return through
 * callbacks capturing this, so the object must not move.
 */
#include "CsosnService.h"

CsosnService::CsosnService(Store& store, HttpOptions http, Authenticator::Settings auth,
                           RpcDispatcher::Limits limits, CsosnEndpoint::Settings calls)
    : endpoint_(store, std::move(auth), limits, calls), http_(endpoint_, std::move(http)) {
    endpoint_.metrics().queuedCalls = [this] { return http_.queuedCalls(); };
    endpoint_.queueFull = [this] { return http_.queueFull(); };
}
