#pragma once

#include <string>
#include <string_view>
#include <vector>

// One pass over a request body that checks it against the JSON grammar, keeps the request ids
// exactly as written (1e2 stays 1e2, so that answers echo them as sent) and notes numbers that
// are valid JSON but beyond what a double or a 64-bit integer holds.
struct JsonScan {
    bool valid = false;
    bool tooDeep = false;  // valid so far, but nested deeper than kMaxDepth
    // The root object's "id" as written; empty when it has none (or the root is no object).
    std::string rootId;
    // For a root array: each element's "id" as written, empty where it has none.
    std::vector<std::string> elementIds;
    // When some number is out of range: the body with each such number written as 0, so that a
    // parser with ranged numbers can read the rest. Empty otherwise.
    std::string inRange;

    static constexpr int kMaxDepth = 1024;
};

JsonScan scanJson(std::string_view text);
