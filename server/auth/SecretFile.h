#pragma once

#include <QString>

// A file that holds a secret (the service token, a password, the TLS key) is looked at before
// it is used: one that users other than its owner can write is refused, since any of them
// could put a token or key of their own in it; one that every user can read is taken with a
// warning.
namespace SecretFile {

// Raises Exception, naming the path, owner and mode, when others can write the file. Returns
// the warning to show when every user can read it, else an empty text. A file that cannot be
// looked at is left to the reading that follows, which says why.
// what names the file in the messages ("do token", "de senha", "da chave TLS").
QString check(const QString& path, const QString& what);

}  // namespace SecretFile
