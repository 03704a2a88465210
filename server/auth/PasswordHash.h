#pragma once

#include <QByteArray>

// Passwords as Argon2id hashes (libsodium's crypto_pwhash_str: the salt and the cost settings
// travel inside the hash text). The password itself is never kept: callers wipe their copies.
namespace PasswordHash {

// The hash text of password. Raises Exception when the hash cannot be computed (memory).
QByteArray hash(const QByteArray& password);
// True when password matches hash. At most a few run at once: each takes tens of MiB.
bool verify(const QByteArray& hash, const QByteArray& password);
// Spends the time of one verify() without a stored hash, so that an unknown user is answered
// after the same time as a wrong password.
void verifyNothing(const QByteArray& password);

// Overwrites the bytes of a buffer that held a password.
void wipe(QByteArray& secret);

}  // namespace PasswordHash
