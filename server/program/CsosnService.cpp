#include "CsosnService.h"

CsosnService::CsosnService(Store& store, HttpOptions http, Authenticator::Settings auth,
                           RpcDispatcher::Limits limits)
    : endpoint_(store, std::move(auth), limits), http_(endpoint_, std::move(http)) {}
