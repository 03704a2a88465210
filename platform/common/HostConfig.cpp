/*
 * Holds one process-wide configuration, created on first use and resettable to its defaults.
 */
#include "HostConfig.h"

HostConfig& HostConfig::instance() {
    static HostConfig config;
    return config;
}

void HostConfig::reset() {
    productMask_ = defaultProductMask();
}
