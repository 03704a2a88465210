#pragma once

#include <optional>
#include <string>
#include <string_view>

// A statement parameter as the store binds it: UTF-8 text, or null. It only views the text; the
// caller keeps the bytes alive until the statement has run. Both engines take every parameter
// as text and convert it to the column's type, so numbers are passed as their digits.
class SqlArg {
public:
    SqlArg() = default;  // null
    SqlArg(std::nullopt_t) {}
    SqlArg(std::string_view utf8) : text_(utf8), null_(false) {}
    SqlArg(const std::string& utf8) : text_(utf8), null_(false) {}
    SqlArg(const char* utf8) : text_(utf8), null_(false) {}
    SqlArg(const std::optional<std::string>& utf8)
        : text_(utf8 ? std::string_view(*utf8) : std::string_view()), null_(!utf8) {}

    bool isNull() const { return null_; }
    std::string_view text() const { return text_; }

private:
    std::string_view text_;
    bool null_ = true;
};
