/*
 * Registers with TLocalCache a loader that reads the distinct codes from the general database in
 * ascending order, and raises Exception when that database is closed or the query fails.
 */
#include "HostCaches.h"

#include "Exception.h"
#include "TLocalCache.h"
#include "TdtmDBGeral.h"

#include <QSqlError>
#include <QSqlQuery>

namespace HostCaches {

QStringList loadCsosnCodes() {
    if (!dtmDBGeral().IsOpen())
        throw Exception(QStringLiteral("O banco de dados geral não está aberto."));
    QSqlQuery query(dtmDBGeral().dtbGeral());
    // The rows are read once from first to last, so Qt need not keep them for moving back.
    query.setForwardOnly(true);
    if (!query.exec(QStringLiteral("SELECT DISTINCT CDFISCOPERSN FROM INCIDCSOSN "
                                   "WHERE CDFISCOPERSN IS NOT NULL ORDER BY CDFISCOPERSN")))
        throw Exception(QStringLiteral("Não foi possível atualizar o cache local CODFISCOPERSN: %1")
                            .arg(query.lastError().text()));
    // No rows gives an empty list, not an error.
    QStringList codes;
    while (query.next()) codes << query.value(0).toString();
    return codes;
}

void registerAll() {
    TLocalCache::instance().Register(QStringLiteral("CODFISCOPERSN"), &loadCsosnCodes);
}

}  // namespace HostCaches
