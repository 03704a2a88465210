#pragma once

#include <QByteArray>
#include <array>
#include <string_view>

// The shared access token of the server. Requests present it as "Authorization: Bearer TOKEN"
// (BearerToken: the scheme in any letter case).
// Only its SHA-256 digest is kept, and digests are compared in constant time, so neither the
// token's content nor its length leaks through timing.
class AccessToken {
public:
    AccessToken() = default;  // no token: every request is accepted
    explicit AccessToken(const QByteArray& token);

    bool required() const { return required_; }
    // The value of the Authorization header, or empty when the request had none.
    bool accepts(std::string_view authorization) const;

private:
    bool required_ = false;
    std::array<unsigned char, 32> digest_{};
};
