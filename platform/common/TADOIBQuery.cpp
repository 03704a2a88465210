#include "TADOIBQuery.h"

#include "Exception.h"
#include "TdtmDBGeral.h"

TADOIBQuery::TADOIBQuery(QString name) : TSqlQuery(std::move(name)) {
    SetConnectionName(TdtmDBGeral::ConnectionName());
}

void TADOIBQuery::Open() {
    if (!dtmDBGeral().IsOpen())
        throw Exception(
            QStringLiteral("O banco de dados geral não está aberto (consulta %1).").arg(Name()));
    TSqlQuery::Open();
}
