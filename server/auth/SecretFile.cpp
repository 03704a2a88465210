/*
 * Judges a file that holds a secret by its permission bits alone: check() raises, returns a
 * warning or returns an empty text, and the helpers put the owner and mode into its messages.
 */
#include "SecretFile.h"

#include "Exception.h"

#include <pwd.h>
#include <sys/stat.h>

namespace SecretFile {

namespace {

QString ownerOf(uid_t uid) {
    const passwd* entry = getpwuid(uid);
    return entry ? QString::fromLocal8Bit(entry->pw_name) : QString::number(uid);
}

// The mask drops the file type bits: st_mode 0100640 becomes "0640".
QString modeText(mode_t mode) {
    return QStringLiteral("%1").arg(uint(mode & 07777), 4, 8, QLatin1Char('0'));
}

}  // namespace

QString check(const QString& path, const QString& what) {
    struct stat info {};
    if (::stat(path.toLocal8Bit().constData(), &info) != 0)
        return {};
    // The write test comes first, so mode 0666 is refused and not merely warned about; 0644 gets
    // the warning and 0640 gives an empty text.
    if (info.st_mode & (S_IWGRP | S_IWOTH))
        throw Exception(
            QStringLiteral("O arquivo %1 %2 pode ser alterado por outros usuários (dono %3, "
                           "modo %4) e não foi aceito: deixe-o só com o dono (chmod 600 %2).")
                .arg(what, path, ownerOf(info.st_uid), modeText(info.st_mode)));
    if (info.st_mode & S_IROTH)
        return QStringLiteral(
                   "Aviso: o arquivo %1 %2 pode ser lido por todos os usuários "
                   "(dono %3, modo %4); deixe-o só com o dono (chmod 600 %2).")
            .arg(what, path, ownerOf(info.st_uid), modeText(info.st_mode));
    return {};
}

}  // namespace SecretFile
