/*
 * Reads a request body by recursive descent, building no document: a cursor moves forward over the
 * text and each grammar rule either consumes its part or returns false, which unwinds the whole
 * scan. On the way the scanner writes ids straight into the JsonScan and collects the positions of
 * numbers that do not fit. scanJson then drops the ids if the text proved invalid, or builds the
 * substitute body from those positions.
 */
#include "JsonScan.h"

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdlib>

namespace {

// Each rule starts with i_ on the first character of its token and, on success, leaves it just
// past the last one; after a false the position means nothing. The text is viewed, not copied, so
// it must outlive the scanner.
class Scanner {
public:
    Scanner(std::string_view text, JsonScan& out) : s_(text), out_(out) {}

    bool document() {
        skipSpace();
        if (!value(0, Place::Root))
            return false;
        skipSpace();
        // Anything but white space after the root value makes the text invalid.
        return i_ == s_.size();
    }

private:
    // Where a value stands, which decides whether an object's "id" is kept: Root for the body
    // itself, RootElement for a direct element of a root array, Inner for anything deeper, whose
    // ids are ignored.
    enum class Place { Root, RootElement, Inner };

    void skipSpace() {
        while (i_ < s_.size() &&
               (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\n' || s_[i_] == '\r'))
            ++i_;
    }

    bool literal(std::string_view word) {
        if (s_.substr(i_, word.size()) != word)
            return false;
        i_ += word.size();
        return true;
    }

    static bool isDigit(char c) { return c >= '0' && c <= '9'; }
    static bool isHex(char c) {
        return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    }

    bool string() {
        ++i_;  // the opening quote
        while (i_ < s_.size()) {
            // Unsigned, so that UTF-8 bytes from 0x80 up do not compare as negative and pass for
            // control characters.
            const unsigned char c = static_cast<unsigned char>(s_[i_]);
            if (c == '"') {
                ++i_;
                return true;
            }
            if (c < 0x20)
                return false;
            if (c == '\\') {
                if (++i_ >= s_.size())
                    return false;
                const char e = s_[i_];
                if (e == 'u') {
                    for (int k = 1; k <= 4; ++k)
                        if (i_ + size_t(k) >= s_.size() || !isHex(s_[i_ + size_t(k)]))
                            return false;
                    // Stops on the last hex digit; the increment at the loop's end steps past it.
                    i_ += 4;
                } else if (std::string_view("\"\\/bfnrt").find(e) == std::string_view::npos) {
                    return false;
                }
            }
            ++i_;
        }
        return false;
    }

    bool number() {
        const size_t start = i_;
        if (s_[i_] == '-')
            ++i_;
        if (i_ >= s_.size() || !isDigit(s_[i_]))
            return false;
        // A leading zero ends the integer part: in 01 the 1 is left over, and the caller refuses
        // it where it expects a comma, a bracket or the end.
        if (s_[i_] == '0')
            ++i_;
        else
            while (i_ < s_.size() && isDigit(s_[i_])) ++i_;
        bool integer = true;
        if (i_ < s_.size() && s_[i_] == '.') {
            integer = false;
            if (++i_ >= s_.size() || !isDigit(s_[i_]))
                return false;
            while (i_ < s_.size() && isDigit(s_[i_])) ++i_;
        }
        if (i_ < s_.size() && (s_[i_] == 'e' || s_[i_] == 'E')) {
            integer = false;
            ++i_;
            if (i_ < s_.size() && (s_[i_] == '+' || s_[i_] == '-'))
                ++i_;
            if (i_ >= s_.size() || !isDigit(s_[i_]))
                return false;
            while (i_ < s_.size() && isDigit(s_[i_])) ++i_;
        }
        if (!inRange(s_.substr(start, i_ - start), integer))
            outOfRange_.emplace_back(start, i_ - start);
        return true;
    }

    // An integer fits if int64 or uint64 holds it: 18446744073709551615 passes as unsigned, one
    // more does not. Other numbers go through strtod, which needs a terminated copy and reports
    // through errno, cleared first because success leaves it untouched; 1e999 overflows.
    static bool inRange(std::string_view token, bool integer) {
        const char* first = token.data();
        const char* last = first + token.size();
        if (integer) {
            std::int64_t signedValue;
            if (std::from_chars(first, last, signedValue).ec == std::errc())
                return true;
            std::uint64_t unsignedValue;
            return std::from_chars(first, last, unsignedValue).ec == std::errc();
        }
        const std::string copy(token);
        errno = 0;
        std::strtod(copy.c_str(), nullptr);
        return errno != ERANGE;
    }

    bool value(int depth, Place place) {
        if (i_ >= s_.size())
            return false;
        switch (s_[i_]) {
            case '{':
                return object(depth + 1, place);
            case '[':
                return array(depth + 1, place);
            case '"':
                return string();
            case 't':
                return literal("true");
            case 'f':
                return literal("false");
            case 'n':
                return literal("null");
            // Any other character goes to number(), which refuses what is neither a minus sign nor
            // a digit.
            default:
                return number();
        }
    }

    // Bounds the recursion, and with it the stack a hostile body can use: the root container is
    // level 1, level 1024 still passes and level 1025 ends the scan.
    bool nested(int depth) {
        if (depth <= JsonScan::kMaxDepth)
            return true;
        out_.tooDeep = true;
        return false;
    }

    bool object(int depth, Place place) {
        if (!nested(depth))
            return false;
        ++i_;
        skipSpace();
        if (i_ < s_.size() && s_[i_] == '}') {
            ++i_;
            return true;
        }
        bool idSeen = false;
        while (true) {
            if (i_ >= s_.size() || s_[i_] != '"')
                return false;
            const size_t keyStart = i_;
            if (!string())
                return false;
            const bool isId = s_.substr(keyStart, i_ - keyStart) == "\"id\"";
            skipSpace();
            if (i_ >= s_.size() || s_[i_] != ':')
                return false;
            ++i_;
            skipSpace();
            const size_t valueStart = i_;
            if (!value(depth, Place::Inner))
                return false;
            // The first "id" counts, as a lookup by name finds it.
            if (isId && !idSeen && place != Place::Inner) {
                idSeen = true;
                std::string raw(s_.substr(valueStart, i_ - valueStart));
                if (place == Place::Root)
                    out_.rootId = std::move(raw);
                else
                    out_.elementIds.back() = std::move(raw);
            }
            skipSpace();
            if (i_ < s_.size() && s_[i_] == ',') {
                ++i_;
                skipSpace();
                continue;
            }
            if (i_ < s_.size() && s_[i_] == '}') {
                ++i_;
                return true;
            }
            return false;
        }
    }

    bool array(int depth, Place place) {
        if (!nested(depth))
            return false;
        ++i_;
        skipSpace();
        if (i_ < s_.size() && s_[i_] == ']') {
            ++i_;
            return true;
        }
        while (true) {
            // Added before the element is read, so that back() is its slot in object() and indexes
            // match the array's: [{"id":1},2] gives "1" and an empty string.
            if (place == Place::Root)
                out_.elementIds.emplace_back();
            if (!value(depth, place == Place::Root ? Place::RootElement : Place::Inner))
                return false;
            skipSpace();
            if (i_ < s_.size() && s_[i_] == ',') {
                ++i_;
                skipSpace();
                continue;
            }
            if (i_ < s_.size() && s_[i_] == ']') {
                ++i_;
                return true;
            }
            return false;
        }
    }

public:
    std::vector<std::pair<size_t, size_t>> outOfRange_;

private:
    std::string_view s_;
    JsonScan& out_;
    size_t i_ = 0;
};

}  // namespace

JsonScan scanJson(std::string_view text) {
    JsonScan out;
    Scanner scanner(text, out);
    out.valid = scanner.document();
    // tooDeep stays set here, so the caller can tell excessive nesting from bad syntax.
    if (!out.valid) {
        out.rootId.clear();
        out.elementIds.clear();
        return out;
    }
    out.tooDeep = false;
    if (!scanner.outOfRange_.empty()) {
        size_t from = 0;
        // The positions ascend and do not overlap, so one pass copies the text between them:
        // [1e999,5] notes start 1 and length 5, and becomes [0,5].
        for (const auto& [start, length] : scanner.outOfRange_) {
            out.inRange.append(text.substr(from, start - from));
            out.inRange += '0';
            from = start + length;
        }
        out.inRange.append(text.substr(from));
    }
    return out;
}
