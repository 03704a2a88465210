#include "CsosnService.h"

CsosnService::CsosnService(Store& store, HttpOptions http, Authenticator::Settings auth)
    : endpoint_(store, std::move(auth)), http_(endpoint_, std::move(http)) {}
