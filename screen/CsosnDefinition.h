#pragma once

#include <QString>
#include <QStringList>
#include <vector>

// The fixed definition of the CSOSN screen's data: the assignment record set's fields, the
// lookup queries (SQL line by line, parameters, fields), the message table and the code list.
// Pure data, kept apart from the widgets and the behaviour.
namespace CsosnDefinition {

struct FieldDef {
    QString name;
    int size;
    QString label;  // empty: the field name is its label
    bool visible;
};

struct QueryDef {
    QString name;        // qryEmpresa, ...
    QString dataSource;  // dtsEmpresa, ...; empty when the query has none
    QStringList sql;     // line by line
    QStringList params;
    std::vector<FieldDef> fields;
};

// cdsCSOSN: the sixteen persistent string fields, in their order.
const std::vector<FieldDef>& csosnFields();
// The columns of the grid dbgSitTrib, in order.
const QStringList& gridColumns();

const QueryDef& qryEmpresa();
const QueryDef& qryInscEsta();
const QueryDef& qryTipoOper();
const QueryDef& qryGrupFisc();
const QueryDef& qryProduto();
const QueryDef& qryValidProduto();

// Edit mask of DSGRUPOFISC in qryGrupFisc.
QString grupFiscDescriptionMask();

// msgPadrao's entries, "key|text", in stored order.
const QStringList& messageEntries();

// The items of dcbCSOSN: the ten code texts, then a single blank.
const QStringList& csosnCodeList();

// The warning shown when a change was stored but the local cache of the CSOSN codes could not be
// refreshed; %1 is the reason.
QString cacheNotRefreshedText(bool afterDeletion);

// Fields that the grid's title click never orders by.
const QStringList& unorderableFields();

}  // namespace CsosnDefinition
