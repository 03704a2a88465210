/*
 * Adds the package's menu entry, code cache and column titles to the host's registries, and takes
 * them out again under the same names. The menu entry carries a pointer to IniProc and the cache a
 * pointer to loadCsosnCodes, which reads the codes from the shared database. Both pointers lead
 * into this package, so unregisterAll has to run before its code is unloaded.
 */
#include "CsosnRegistration.h"

#include "CsosnDefinition.h"
#include "CsosnPackage.h"

#include "Exception.h"
#include "TDataDictionary.h"
#include "TLocalCache.h"
#include "TScreenCatalog.h"
#include "TdtmDBGeral.h"

#include <QSqlError>
#include <QSqlQuery>

namespace CsosnRegistration {

namespace {

// Functions, not namespace-scope objects: the package registers from its own static
// initialization, whose order across files is not fixed.
QString screenName() {
    return QStringLiteral("CSOSN");
}
QString codeCache() {
    return QStringLiteral("CODFISCOPERSN");
}

}  // namespace

// Raises when the database is closed or the query fails; a table without codes is no failure and
// gives an empty list.
QStringList loadCsosnCodes() {
    if (!dtmDBGeral().IsOpen())
        throw Exception(QStringLiteral("O banco de dados geral não está aberto."));
    QSqlQuery query(dtmDBGeral().dtbGeral());
    // The rows are read once from first to last, so Qt need not keep earlier ones for moving back.
    query.setForwardOnly(true);
    if (!query.exec(QStringLiteral("SELECT DISTINCT CDFISCOPERSN FROM INCIDCSOSN "
                                   "WHERE CDFISCOPERSN IS NOT NULL ORDER BY CDFISCOPERSN")))
        throw Exception(QStringLiteral("Não foi possível atualizar o cache local %1: %2")
                            .arg(codeCache(), query.lastError().text()));
    QStringList codes;
    while (query.next()) codes << query.value(0).toString();
    return codes;
}

void registerAll() {
    TScreenCatalog::instance().Register({screenName(), QStringLiteral("&Fiscal"),
                                         QStringLiteral("Código de Situação do Simples Nacional"),
                                         QStringLiteral("mnuCSOSN"), &IniProc});
    TLocalCache::instance().Register(codeCache(), &loadCsosnCodes);
    // A list of assignments without the screen's texts titles and hides the columns as the
    // screen's record set does.
    TDataDictionary& dictionary = TDataDictionary::instance();
    // A field without a label is titled with its own name, so no column is registered with an
    // empty title.
    for (const CsosnDefinition::FieldDef& field : CsosnDefinition::csosnFields())
        dictionary.Register(field.name, field.label.isEmpty() ? field.name : field.label,
                            field.visible);
}

void unregisterAll() {
    TScreenCatalog::instance().Unregister(screenName());
    TLocalCache::instance().Unregister(codeCache());
    TDataDictionary& dictionary = TDataDictionary::instance();
    // Walks the same definition list as registerAll, so a field added there is withdrawn here
    // without further change.
    for (const CsosnDefinition::FieldDef& field : CsosnDefinition::csosnFields())
        dictionary.Unregister(field.name);
}

}  // namespace CsosnRegistration
