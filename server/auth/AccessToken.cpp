#include "AccessToken.h"

#include "BearerToken.h"

#include <openssl/crypto.h>
#include <openssl/sha.h>

namespace {

std::array<unsigned char, 32> sha256(std::string_view data) {
    std::array<unsigned char, 32> digest{};
    SHA256(reinterpret_cast<const unsigned char*>(data.data()), data.size(), digest.data());
    return digest;
}

}  // namespace

AccessToken::AccessToken(const QByteArray& token)
    : required_(!token.isEmpty()),
      digest_(sha256(std::string_view(token.constData(), size_t(token.size())))) {}

bool AccessToken::accepts(std::string_view authorization) const {
    if (!required_)
        return true;
    const std::optional<std::string_view> token = bearerToken(authorization);
    if (!token)
        return false;
    const auto presented = sha256(*token);
    return CRYPTO_memcmp(presented.data(), digest_.data(), digest_.size()) == 0;
}
