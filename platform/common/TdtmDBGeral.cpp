/*
 * Manages one named database connection, SQLite or PostgreSQL, held in Qt's connection registry
 * under ConnectionName(). Open closes the previous connection, sets up the new one and records
 * address_ only once that has worked; Close undoes both. The remaining methods answer from
 * address_ and the registry. Qt expects no QSqlDatabase handle to be alive when its connection is
 * removed, which is why handles here live in inner blocks.
 */
#include "TdtmDBGeral.h"

#include "Exception.h"

#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>

TdtmDBGeral& TdtmDBGeral::instance() {
    static TdtmDBGeral module;
    return module;
}

TdtmDBGeral& dtmDBGeral() {
    return TdtmDBGeral::instance();
}

void TdtmDBGeral::Open(const QString& address) {
    const DatabaseUrl parsed = DatabaseUrl::parse(address);
    // From here on a failure leaves no connection at all: the old one is gone and address_ is
    // empty.
    Close();

    const bool sqlite = parsed.isSqlite();
    const QString driver = sqlite ? QStringLiteral("QSQLITE") : QStringLiteral("QPSQL");
    if (!QSqlDatabase::isDriverAvailable(driver))
        throw Exception(
            QStringLiteral("O driver de banco de dados %1 não está instalado.").arg(driver));

    if (sqlite) {
        const QFileInfo file(parsed.path());
        if (!file.isFile())
            throw Exception(
                QStringLiteral("Banco de dados não encontrado: %1\n\nPara criar um banco de "
                               "demonstração: csosn-server --db sqlite:%1 --init-demo")
                    .arg(parsed.path()));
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
            // The handle is emptied first because removeDatabase expects no live copy; probe has
            // already left its scope and reason holds the text.
            db = QSqlDatabase();
            QSqlDatabase::removeDatabase(ConnectionName());
            throw Exception(
                QStringLiteral("Não foi possível abrir o banco de dados %1.\n\nDetalhe: %2")
                    .arg(parsed.redacted(), reason));
        }
    }
    address_ = parsed;
}

void TdtmDBGeral::Close() {
    if (QSqlDatabase::contains(ConnectionName())) {
        {
            // Passing false keeps Qt from reopening a closed connection just to close it.
            QSqlDatabase db = QSqlDatabase::database(ConnectionName(), false);
            db.close();
        }
        QSqlDatabase::removeDatabase(ConnectionName());
    }
    address_.reset();
}

bool TdtmDBGeral::IsOpen() const {
    // Testing address_ first avoids looking up a connection that was never added.
    return address_.has_value() && QSqlDatabase::database(ConnectionName(), false).isOpen();
}

QString TdtmDBGeral::adcGeral() const {
    return address_ ? address_->redacted() : QString();
}

QSqlDatabase TdtmDBGeral::dtbGeral() const {
    // The handle shares the connection, so callers must let go of it, and of queries on it, before
    // Open or Close runs.
    return QSqlDatabase::database(ConnectionName(), false);
}
