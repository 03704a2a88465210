/*
 * Asks PostgreSQL which tables of the current schema the login may change and raises Exception
 * naming them if there are any; a closed connection or another driver returns before any query.
 */
#include "HostDatabaseAccess.h"

#include "Exception.h"
#include "TdtmDBGeral.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>

namespace HostDatabaseAccess {

void requireReadOnly() {
    QSqlDatabase db = dtmDBGeral().dtbGeral();
    if (!db.isOpen() || db.driverName() != QLatin1String("QPSQL"))
        return;
    QSqlQuery query(db);
    query.setForwardOnly(true);
    // Given a list, has_table_privilege is true when one of the privileges is held, so INSERT
    // alone is enough to list a table. quote_ident keeps names with capitals or special characters
    // intact.
    const bool asked = query.exec(QStringLiteral(
        "SELECT current_user, tablename FROM pg_tables WHERE schemaname = current_schema() "
        "AND has_table_privilege(quote_ident(schemaname) || '.' || quote_ident(tablename), "
        "'INSERT, UPDATE, DELETE, TRUNCATE') ORDER BY tablename"));
    // Being unable to tell counts as a refusal, so a failed query raises too.
    if (!asked)
        throw Exception(QStringLiteral("Não foi possível verificar se o login do banco %1 é "
                                       "somente de leitura: %2")
                            .arg(dtmDBGeral().adcGeral(), query.lastError().text()));
    QString login;
    QStringList writable;
    // Each row repeats the same current_user, so keeping the last one loses nothing.
    while (query.next()) {
        login = query.value(0).toString();
        writable << query.value(1).toString().toUpper();
    }
    if (writable.isEmpty())
        return;
    throw Exception(
        QStringLiteral(
            "O login %1 do banco %2 pode alterar tabelas diretamente no banco (%3). O csosn-host "
            "deve usar um login somente de leitura (papel csosn_leitura: csosn-server --db ... "
            "grant-reader LOGIN); as alterações passam pelo servidor de aplicação. Para "
            "desenvolvimento, inicie com --allow-writable-db.")
            .arg(login, dtmDBGeral().adcGeral(), writable.join(QStringLiteral(", "))));
}

}  // namespace HostDatabaseAccess
