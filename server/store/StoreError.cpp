/*
 * Turns the error codes of SQLite and PostgreSQL into one set of kinds, on which Store bases its
 * decisions: it can run a write again on Transient and drops the thread's connection on
 * Unavailable. The functions that take an engine's error find the kind and put the engine's text
 * and code in the detail. classified() then picks the user's message from the kind alone.
 */
#include "StoreError.h"

#include <QSqlError>

namespace {

// The whole code is compared first because the three constraint codes share the low byte 19, which
// the second switch would report as Other.
StoreError::Kind sqliteKind(int code) {
    // Qt's SQLite driver reports extended result codes.
    switch (code) {
        case 2067:  // SQLITE_CONSTRAINT_UNIQUE
        case 1555:  // SQLITE_CONSTRAINT_PRIMARYKEY
            return StoreError::Kind::Unique;
        case 787:  // SQLITE_CONSTRAINT_FOREIGNKEY
            return StoreError::Kind::ForeignKey;
        default:
            break;
    }
    // The low byte is the primary code, so variants fall in with it: 517 & 0xFF is 5, hence
    // Transient.
    switch (code & 0xFF) {
        case 5:  // SQLITE_BUSY and its variants
        case 6:  // SQLITE_LOCKED
            return StoreError::Kind::Transient;
        case 9:  // SQLITE_INTERRUPT: the progress handler stops a statement past the deadline
            return StoreError::Kind::Timeout;
        case 14:  // SQLITE_CANTOPEN
        case 26:  // SQLITE_NOTADB
            return StoreError::Kind::Unavailable;
        default:
            return StoreError::Kind::Other;
    }
}

StoreError::Kind postgresKind(const QString& state) {
    if (state == u"23505")
        return StoreError::Kind::Unique;
    if (state == u"23503")
        return StoreError::Kind::ForeignKey;
    if (state == u"23P01")
        return StoreError::Kind::Exclusion;
    // Store::writeAlone() runs the whole work again for these, so a state belongs here only if its
    // transaction can be repeated from the start.
    if (state == u"40001" || state == u"40P01" || state == u"55P03")
        return StoreError::Kind::Transient;
    // query_canceled: the call's deadline or the statement timeout cancelled the statement.
    if (state == u"57014")
        return StoreError::Kind::Timeout;
    // The 08 states match by prefix, so 08006 counts; the 57 states are compared whole because
    // 57014 is a Timeout.
    if (state.startsWith(u"08") || state == u"57P01" || state == u"57P03")
        return StoreError::Kind::Unavailable;
    return StoreError::Kind::Other;
}

}  // namespace

StoreError StoreError::fromSql(const QSqlError& error, DatabaseUrl::Engine engine) {
    const QString code = error.nativeErrorCode();
    Kind kind = Kind::Other;
    if (engine == DatabaseUrl::Engine::Sqlite) {
        bool ok = false;
        // An empty or non-numeric code leaves ok false and the kind Other.
        const int n = code.toInt(&ok);
        if (ok)
            kind = sqliteKind(n);
    } else {
        kind = postgresKind(code);
        // The driver has no SQLSTATE for a connection that broke under it.
        if (code.isEmpty() && error.type() == QSqlError::ConnectionError)
            kind = Kind::Unavailable;
    }
    QString detail = error.text();
    if (!code.isEmpty())
        detail += QStringLiteral(" [%1]").arg(code);
    return classified(kind, detail);
}

StoreError StoreError::fromSqlite(int extendedCode, const QString& text) {
    return classified(sqliteKind(extendedCode),
                      QStringLiteral("%1 [%2]").arg(text).arg(extendedCode));
}

StoreError StoreError::fromPostgres(const QString& sqlState, const QString& text,
                                    bool connectionLost) {
    // A state, when there is one, decides even if the connection is lost: 57014 stays Timeout, and
    // writeAlone() then checks isOpen() to tell whether the outcome is unknown.
    const Kind kind =
        connectionLost && sqlState.isEmpty() ? Kind::Unavailable : postgresKind(sqlState);
    QString detail = text.trimmed();
    if (!sqlState.isEmpty())
        detail += QStringLiteral(" [%1]").arg(sqlState);
    return classified(kind, detail);
}

StoreError StoreError::timedOut(const QString& detail) {
    return classified(Kind::Timeout, detail);
}

StoreError StoreError::outcomeUnknown(const QString& detail) {
    return classified(Kind::Unknown, detail);
}

StoreError StoreError::classified(Kind kind, const QString& detail) {
    QString message;
    switch (kind) {
        case Kind::Unavailable:
            message =
                QStringLiteral("O banco de dados do servidor de aplicação não está disponível.");
            break;
        case Kind::Transient:
            message = QStringLiteral(
                "O banco de dados está ocupado com outras gravações; tente novamente.");
            break;
        // This text tells the user that nothing was applied, so an error whose write may have been
        // applied must be raised as Unknown instead.
        case Kind::Timeout:
            message = QStringLiteral(
                "O banco de dados não respondeu no prazo da chamada; a operação não foi feita. "
                "Tente novamente.");
            break;
        case Kind::Unknown:
            message = QStringLiteral(
                "O banco de dados não confirmou a gravação no prazo da chamada; ela pode ter "
                "sido feita. Verifique os dados antes de repeti-la.");
            break;
        default:
            // The driver's own text (English, with constraint and column names) goes to the
            // log through the detail; the user gets a message of the application's.
            message = QStringLiteral(
                "Erro no banco de dados do servidor de aplicação; a operação não foi feita.");
            break;
    }
    return StoreError(kind, message, detail);
}
