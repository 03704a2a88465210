#pragma once

#include "Exception.h"

#include <QString>
#include <functional>

// The message of the Exception that action raises; empty when it raises none.
inline QString messageOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const Exception& error) {
        return error.message();
    }
    return {};
}
