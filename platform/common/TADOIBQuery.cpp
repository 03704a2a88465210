/*
 * Binds a lookup query to the shared database's connection and opens it, giving the user a plain
 * message while the log keeps the query's name and the cause.
 */
#include "TADOIBQuery.h"

#include "Exception.h"
#include "LogLine.h"
#include "TdtmDBGeral.h"

TADOIBQuery::TADOIBQuery(QString name) : TSqlQuery(std::move(name)) {
    SetConnectionName(TdtmDBGeral::ConnectionName());
}

void TADOIBQuery::Open() {
    // The clerk gets what failed; which query it was goes to the log.
    if (!dtmDBGeral().IsOpen()) {
        LogLine::write(QStringLiteral("consulta %1: banco de dados geral não aberto").arg(Name()));
        throw Exception(QStringLiteral("O banco de dados geral não está aberto."));
    }
    // Only Exception is translated; another type passes through unlogged.
    try {
        TSqlQuery::Open();
    } catch (const Exception& e) {
        LogLine::write(QStringLiteral("consulta %1: %2").arg(Name(), e.message()));
        throw Exception(QStringLiteral("Não foi possível consultar o banco de dados geral."));
    }
}
