/*
 * Keeps the server's tables in two SQLite files side by side and checks the owners and modes of
 * both. attachPrivate() derives the second path from the first, creates that file when it is
 * missing, attaches it as "privado" and sets up its journal; Store::connection() calls it for each
 * SQLite connection it opens. requireSafe() needs no connection: it looks at the paths alone and
 * throws at the first problem it finds.
 */
#include "SqliteLayout.h"

#include "Exception.h"
#include "StoreError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

namespace SqliteLayout {

namespace {

// An id without an account entry comes back as its number, so uid 1000 then reads "1000".
QString ownerName(uid_t uid) {
    if (const passwd* p = ::getpwuid(uid))
        return QString::fromLocal8Bit(p->pw_name);
    return QString::number(uid);
}

QString groupName(gid_t gid) {
    if (const group* g = ::getgrgid(gid))
        return QString::fromLocal8Bit(g->gr_name);
    return QString::number(gid);
}

// The mask drops the file type bits and the rest is printed in octal, padded to four digits:
// st_mode 0100640 gives "0640".
QString describe(const QString& path, const struct stat& info) {
    return QStringLiteral("%1 (dono %2, grupo %3, modo %4)")
        .arg(path, ownerName(info.st_uid), groupName(info.st_gid))
        .arg(info.st_mode & 07777, 4, 8, QLatin1Char('0'));
}

// The text and the extended code are read from the connection, not from rc, so this must run
// before another call on db replaces them.
void check(sqlite3* db, int rc, const char* what) {
    if (rc != SQLITE_OK)
        throw StoreError::fromSqlite(
            sqlite3_extended_errcode(db),
            QStringLiteral("%1: %2").arg(QString::fromLatin1(what),
                                         QString::fromUtf8(sqlite3_errmsg(db))));
}

// The setting belongs to this connection's open file; without it the last connection to close
// would delete the -wal file.
void keepWal(sqlite3* db, const char* schema) {
    int persist = 1;
    sqlite3_file_control(db, schema, SQLITE_FCNTL_PERSIST_WAL, &persist);
}

}  // namespace

// Just the last extension goes: /srv/loja.v2.db gives /srv/loja.v2-privado.db.
QString privatePath(const QString& databasePath) {
    const QFileInfo file(databasePath);
    return file.dir().filePath(file.completeBaseName() + QStringLiteral("-privado.db"));
}

const QStringList& privateTables() {
    static const QStringList tables = {QStringLiteral("USUARIO"), QStringLiteral("SESSAOUSUARIO"),
                                       QStringLiteral("FALHAACESSO")};
    return tables;
}

void attachPrivate(sqlite3* db, const QString& databasePath) {
    const QString path = privatePath(databasePath);
    const QByteArray native = QFile::encodeName(path);
    // Created here with its mode: SQLite would create it readable by everyone.
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    // O_EXCL makes open() fail with EEXIST when the file is already there, which is normal after
    // the first connection; its mode then stays as it is. A new file is left empty, which SQLite
    // takes as a new database.
    if (fd >= 0)
        ::close(fd);
    else if (errno != EEXIST)
        throw StoreError(StoreError::Kind::Unavailable,
                         QStringLiteral("Não foi possível criar o arquivo %1.").arg(path),
                         QString::fromLocal8Bit(std::strerror(errno)));
    sqlite3_stmt* attach = nullptr;
    check(db, sqlite3_prepare_v2(db, "ATTACH DATABASE ? AS privado", -1, &attach, nullptr),
          "ATTACH");
    sqlite3_bind_text(attach, 1, native.constData(), int(native.size()), SQLITE_TRANSIENT);
    const int rc = sqlite3_step(attach);
    sqlite3_finalize(attach);
    // A successful ATTACH ends in SQLITE_DONE. check() lets SQLITE_OK pass, so that value is
    // turned into SQLITE_ERROR.
    if (rc != SQLITE_DONE)
        check(db, rc == SQLITE_OK ? SQLITE_ERROR : rc, "ATTACH");
    check(db, sqlite3_exec(db, "PRAGMA privado.journal_mode = WAL", nullptr, nullptr, nullptr),
          "PRAGMA");
    check(db, sqlite3_exec(db, "PRAGMA privado.synchronous = FULL", nullptr, nullptr, nullptr),
          "PRAGMA");
    keepWal(db, "main");
    keepWal(db, "privado");
}

void requireSafe(const QString& databasePath) {
    const uid_t me = ::geteuid();
    auto refuse = [](const QString& what, const QString& fix) {
        throw Exception(QStringLiteral("O banco de dados pode ser substituído ou alterado por "
                                       "outros usuários: %1.\n%2")
                            .arg(what, fix));
    };
    const QString folder = QFileInfo(databasePath).absolutePath();
    struct stat info {};
    // Files made by root in another user's folder would lock that user (the service) out.
    if (me == 0 && ::stat(QFile::encodeName(folder).constData(), &info) == 0 && info.st_uid != 0)
        throw Exception(QStringLiteral("A pasta %1 é do usuário %2: rode o comando como ele "
                                       "(runuser -u %2 -- csosn-server ...), para que os "
                                       "arquivos que o servidor cria continuem dele.")
                            .arg(folder, ownerName(info.st_uid)));
    // Write permission on a folder lets others rename or delete its files whatever the files' own
    // modes. Mode 0775 is refused; 1777 passes by its sticky bit.
    if (::stat(QFile::encodeName(folder).constData(), &info) == 0 &&
        (info.st_mode & (S_IWGRP | S_IWOTH)) && !(info.st_mode & S_ISVTX))
        refuse(QStringLiteral("a pasta %1 dá escrita a outros").arg(describe(folder, info)),
               QStringLiteral("Tire essa escrita (chmod go-w %1): os leitores só precisam "
                              "de leitura (r-x) na pasta.")
                   .arg(folder));
    for (const QString& file : {databasePath, privatePath(databasePath)}) {
        if (::stat(QFile::encodeName(file).constData(), &info) != 0)
            continue;  // created by the server itself
        // Root may run on files of another user; any other user must own them.
        if (info.st_uid != me && me != 0)
            refuse(QStringLiteral("o arquivo %1 é de outro usuário").arg(describe(file, info)),
                   QStringLiteral("O arquivo deve ser do usuário do servidor (%1): chown %1 %2")
                       .arg(ownerName(me), file));
        if (info.st_mode & (S_IWGRP | S_IWOTH))
            refuse(QStringLiteral("o arquivo %1 dá escrita a outros").arg(describe(file, info)),
                   QStringLiteral("Tire essa escrita: chmod go-w %1").arg(file));
        // Mode 0644 passes for the database file but is refused for the private one, since 0644 &
        // 0044 is not zero.
        if (file != databasePath && (info.st_mode & (S_IRGRP | S_IROTH)))
            refuse(QStringLiteral("o arquivo dos usuários %1 pode ser lido por outros")
                       .arg(describe(file, info)),
                   QStringLiteral("Ele só é do servidor: chmod 600 %1").arg(file));
    }
}

}  // namespace SqliteLayout
