/*
 * Keeps one named Qt SQL connection, to a SQLite file or a PostgreSQL database, and turns the
 * failures of opening it into messages for the user. Open() drops the previous connection, checks
 * the driver and the file, connects, and records address_ only when all of that worked. IsOpen()
 * and adcGeral() depend on address_, while dtbGeral() looks the connection up by name in Qt's
 * registry. Qt wants every handle to a connection gone before its name is removed, which explains
 * the inner scopes.
 */
#include "TdtmDBGeral.h"

#include "Exception.h"

#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QSqlError>
#include <QSqlQuery>

#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>

namespace {

// Used only in messages; empty when neither variable is set.
QString userName() {
    const QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    return env.value(QStringLiteral("USER"), env.value(QStringLiteral("LOGNAME")));
}

// Why a SQLite file cannot be read, in the clerk's words with what to do; empty when it can.
QString unreadableFile(const QString& path) {
    // stat() and access() need the path in the file system's own byte encoding.
    const QByteArray native = QFile::encodeName(path);
    struct stat info {};
    if (::stat(native.constData(), &info) != 0) {
        // stat() needs no permission on the file itself, so EACCES points at a directory on the
        // way. errno is read before any other call can change it.
        if (errno == EACCES)
            return QStringLiteral(
                       "Sem permissão para chegar ao banco de dados %1 (usuário %2): uma das "
                       "pastas do caminho não deixa este usuário entrar.\n\nO administrador dá "
                       "acesso de leitura a ele (veja no README como compartilhar o banco SQLite "
                       "numa máquina).")
                .arg(path, userName());
        return QStringLiteral(
                   "Banco de dados não encontrado: %1\n\nConfira o caminho (db em host.conf ou "
                   "--db). Para criar um banco de demonstração: csosn-server --db sqlite:%1 "
                   "--init-demo")
            .arg(path);
    }
    // stat() follows symbolic links, so a link to a regular file passes, while directories and
    // devices stop here.
    if (!S_ISREG(info.st_mode))
        return QStringLiteral("%1 não é um arquivo de banco de dados.").arg(path);
    if (::access(native.constData(), R_OK) != 0)
        return QStringLiteral(
                   "Sem permissão para ler o banco de dados %1 (usuário %2).\n\nO administrador "
                   "dá acesso de leitura a ele (veja no README como compartilhar o banco SQLite "
                   "numa máquina).")
            .arg(path, userName());
    return {};
}

// The database's own reason for a SQLite file that could not be opened, put in words.
QString sqliteReason(const QString& path, const QString& reason) {
    // Matches on SQLite's English error texts. Any other reason returns empty, and Open() then
    // uses its general message.
    if (reason.contains(QLatin1String("readonly database")) ||
        reason.contains(QLatin1String("unable to open")))
        return QStringLiteral(
                   "Não foi possível ler o banco de dados %1: ele só pode ser lido com o "
                   "servidor de aplicação em execução sobre ele (que mantém os arquivos %1-wal e "
                   "%1-shm) e com o acesso que o README indica para este usuário.\n\nDetalhe: %2")
            .arg(path, reason);
    return {};
}

}  // namespace

// Built on the first call; C++ guarantees a single initialization even when threads race to it.
TdtmDBGeral& TdtmDBGeral::instance() {
    static TdtmDBGeral module;
    return module;
}

TdtmDBGeral& dtmDBGeral() {
    return TdtmDBGeral::instance();
}

void TdtmDBGeral::Open(const QString& address) {
    const DatabaseUrl parsed = DatabaseUrl::parse(address);
    // From here on a failure leaves the module closed: the old connection is gone and address_ is
    // set only at the end.
    Close();

    const bool sqlite = parsed.isSqlite();
    const QString driver = sqlite ? QStringLiteral("QSQLITE") : QStringLiteral("QPSQL");
    if (!QSqlDatabase::isDriverAvailable(driver))
        throw Exception(
            QStringLiteral("O driver de banco de dados %1 não está instalado.").arg(driver));

    // Checked before connecting, because this can tell a missing file from a forbidden one more
    // precisely than the driver's error text.
    if (sqlite) {
        if (const QString why = unreadableFile(parsed.path()); !why.isEmpty())
            throw Exception(why);
    }

    {
        QSqlDatabase db = QSqlDatabase::addDatabase(driver, ConnectionName());
        if (sqlite) {
            db.setDatabaseName(parsed.path());
            // The application server writes to the same file; wait for its locks. The host only
            // reads: every write goes through the server, so the file is opened read-only.
            db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000;QSQLITE_OPEN_READONLY"));
        } else {
            db.setHostName(parsed.host());
            db.setPort(parsed.port());
            db.setDatabaseName(parsed.database());
            db.setUserName(parsed.user());
            db.setPassword(parsed.password());
            db.setConnectOptions(parsed.connectOptions());
        }
        // Stays empty on success; a failed open or a failed probe fills it, and both share the
        // cleanup below.
        QString reason;
        if (!db.open()) {
            reason = db.lastError().text();
        } else if (sqlite) {
            // Qt opens any file lazily; reading the catalogue tells a database from other files.
            QSqlQuery probe(db);
            if (!probe.exec(QStringLiteral("SELECT count(*) FROM sqlite_master")))
                reason = probe.lastError().text();
        }
        if (!reason.isEmpty()) {
            // The handle is emptied first, since Qt warns about a connection still in use when its
            // name is removed. The probe query went out of scope above.
            db = QSqlDatabase();
            QSqlDatabase::removeDatabase(ConnectionName());
            if (sqlite)
                if (const QString why = sqliteReason(parsed.path(), reason); !why.isEmpty())
                    throw Exception(why);
            // redacted() keeps the password out of the message.
            throw Exception(
                QStringLiteral("Não foi possível abrir o banco de dados %1.\n\nDetalhe: %2")
                    .arg(parsed.redacted(), reason));
        }
    }
    address_ = parsed;
}

// Does nothing harmful when no connection exists, so Open() can call it every time.
void TdtmDBGeral::Close() {
    if (QSqlDatabase::contains(ConnectionName())) {
        {
            // The false argument fetches the handle without opening a closed connection. The block
            // ends its life before removeDatabase().
            QSqlDatabase db = QSqlDatabase::database(ConnectionName(), false);
            db.close();
        }
        QSqlDatabase::removeDatabase(ConnectionName());
    }
    address_.reset();
}

// address_ is tested first, so after Close() or a failed Open() the connection name is not looked
// up at all.
bool TdtmDBGeral::IsOpen() const {
    return address_.has_value() && QSqlDatabase::database(ConnectionName(), false).isOpen();
}

QString TdtmDBGeral::adcGeral() const {
    return address_ ? address_->redacted() : QString();
}

// Returns a handle and never opens the connection. Callers must not keep it across Open() or
// Close(), which remove the connection behind it.
QSqlDatabase TdtmDBGeral::dtbGeral() const {
    return QSqlDatabase::database(ConnectionName(), false);
}
