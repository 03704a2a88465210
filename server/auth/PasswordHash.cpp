#include "PasswordHash.h"

#include "Exception.h"

#include <sodium.h>

#include <QString>
#include <semaphore>

namespace PasswordHash {

namespace {

// Argon2id with libsodium's interactive costs (64 MiB, 2 passes): tens of milliseconds per
// check on a server core.
constexpr unsigned long long kOps = crypto_pwhash_argon2id_OPSLIMIT_INTERACTIVE;
constexpr size_t kMemory = crypto_pwhash_argon2id_MEMLIMIT_INTERACTIVE;

void initialize() {
    static const int ready = sodium_init();
    if (ready < 0)
        throw Exception(QStringLiteral("Não foi possível iniciar a biblioteca de criptografia."));
}

// Bounds the memory that concurrent logins take.
std::counting_semaphore<4>& hashingSlots() {
    static std::counting_semaphore<4> s(4);
    return s;
}

struct Slot {
    Slot() { hashingSlots().acquire(); }
    ~Slot() { hashingSlots().release(); }
};

const QByteArray& decoyHash() {
    static const QByteArray h = hash(QByteArrayLiteral("decoy password, never a user's"));
    return h;
}

}  // namespace

QByteArray hash(const QByteArray& password) {
    initialize();
    char out[crypto_pwhash_STRBYTES];
    Slot slot;
    if (crypto_pwhash_str_alg(out, password.constData(), size_t(password.size()), kOps, kMemory,
                              crypto_pwhash_ALG_ARGON2ID13) != 0)
        throw Exception(QStringLiteral("Memória insuficiente para calcular o hash da senha."));
    return QByteArray(out);
}

bool verify(const QByteArray& storedHash, const QByteArray& password) {
    initialize();
    Slot slot;
    return crypto_pwhash_str_verify(storedHash.constData(), password.constData(),
                                    size_t(password.size())) == 0;
}

void verifyNothing(const QByteArray& password) {
    verify(decoyHash(), password);
}

void wipe(QByteArray& secret) {
    if (!secret.isEmpty())
        sodium_memzero(secret.data(), size_t(secret.size()));
    secret.clear();
}

}  // namespace PasswordHash
