#include "CsosnRegistration.h"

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

// Columns a person reads in a list of assignments, with their titles.
const std::pair<const char*, const char*> kShownColumns[] = {
    {"CDINSCESTA", "Insc. Estadual"},
    {"CDARVPROD", "Código"},
    {"NMPRODUTO", "Produto"},
    {"CDFISCOPERSN", "CSOSN"},
    {"CDGRUPOFISC", "Grupo Fiscal"},
    {"DSGRUPOFISC", "Descrição do Grupo"},
    {"IDCSOSNINTEREST", "Oper. Inter."},
};
// Keys, header values and derived texts that add nothing to such a list.
const char* const kHiddenColumns[] = {"IDCHECK",      "NRINCIDCSOSN", "IDENTSAICSOSN",
                                      "IDENTRSAIDOP", "CDTIPOOPER",   "CDEMPRESA",
                                      "CDPRODUTO",    "GRUPOFISC",    "IDINTEREST"};

}  // namespace

QStringList loadCsosnCodes() {
    if (!dtmDBGeral().IsOpen())
        throw Exception(QStringLiteral("O banco de dados geral não está aberto."));
    QSqlQuery query(dtmDBGeral().dtbGeral());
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
    TDataDictionary& dictionary = TDataDictionary::instance();
    for (const auto& [column, title] : kShownColumns)
        dictionary.Register(QString::fromLatin1(column), QString::fromUtf8(title));
    for (const char* column : kHiddenColumns)
        dictionary.Register(QString::fromLatin1(column), QString::fromLatin1(column), false);
}

void unregisterAll() {
    TScreenCatalog::instance().Unregister(screenName());
    TLocalCache::instance().Unregister(codeCache());
    TDataDictionary& dictionary = TDataDictionary::instance();
    for (const auto& [column, title] : kShownColumns)
        dictionary.Unregister(QString::fromLatin1(column));
    for (const char* column : kHiddenColumns) dictionary.Unregister(QString::fromLatin1(column));
}

}  // namespace CsosnRegistration
