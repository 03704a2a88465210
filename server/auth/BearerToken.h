#pragma once

#include <optional>
#include <string_view>

// The token of an "Authorization: Bearer TOKEN" header. HTTP compares the scheme's name without
// regard to letter case ("bearer", "BEARER"), and one or more spaces follow it; nothing for
// another scheme or for no token.
std::optional<std::string_view> bearerToken(std::string_view authorization);
