#pragma once

#include "DataPacket.h"

#include <QString>
#include <QStringList>
#include <iterator>
#include <vector>

// The fields of an assignment as the screen's record set holds them, in packet order, with
// their sizes in characters; which of them the store keeps, and how; and the CSOSN codes that
// the store accepts. The one place that says how wide a field is: the store's tables, the
// history and the screen's boxes and lookups take the sizes from here.
//
// A new field: its index in Index and its entry in packetFields(), at the same place; when the
// store keeps it, its column in kStored, which makes the table's column, the writer's
// statements and (marked key) the history's column. The reader's SELECT and the screen's titles
// name it as well. An existing table keeps its columns (CREATE TABLE IF NOT EXISTS): an older
// database gets the new column only from an upgrade statement.
namespace CsosnFields {

enum Index {
    IDCHECK,
    NRINCIDCSOSN,
    IDENTSAICSOSN,
    IDENTRSAIDOP,
    CDTIPOOPER,
    CDEMPRESA,
    CDINSCESTA,
    CDARVPROD,
    CDPRODUTO,
    NMPRODUTO,
    CDFISCOPERSN,
    CDGRUPOFISC,
    DSGRUPOFISC,
    IDCSOSNINTEREST,
    GRUPOFISC,
    IDINTEREST,
    // The window in which the assignment holds, as ISO dates (YYYY-MM-DD); null start: since
    // always, null end: open. Rows without either behave as assignments always did.
    DTINIVIG,
    DTFIMVIG,
    // The IBS/CBS classification of the item (both optional), with the descriptions that the
    // load reads from the official tables.
    CDCSTIBSCBS,
    DSCSTIBSCBS,
    CDCLASSTRIB,
    DSCLASSTRIB,
    Count
};

const std::vector<PacketField>& packetFields();
const QString& name(int index);
int size(int index);
// -1 when the name is not one of the fields.
int indexOf(const QString& name);

// A column of the assignments' table INCIDCSOSN holding the packet field of the same name.
// required: never empty (NOT NULL). key: one of the columns that tell one assignment from
// another; a history row keeps them beside its values.
// date: a day (ISO YYYY-MM-DD), of the date type where the engine has one; no date is null.
struct StoredField {
    Index field;
    bool required;
    bool key;
    bool date = false;
};
// INCIDCSOSN's columns after its number NRINCIDCSOSN, in table order.
inline constexpr StoredField kStored[] = {
    {CDEMPRESA, true, true},        {CDINSCESTA, true, true},      {IDENTSAICSOSN, true, true},
    {IDENTRSAIDOP, true, true},     {CDTIPOOPER, true, true},      {CDPRODUTO, false, true},
    {CDGRUPOFISC, false, true},     {IDCSOSNINTEREST, true, true}, {CDFISCOPERSN, true, false},
    {CDCSTIBSCBS, false, false},    {CDCLASSTRIB, false, false},   {DTINIVIG, false, false, true},
    {DTFIMVIG, false, false, true},
};
inline constexpr size_t kStoredCount = std::size(kStored);
// The key ones of kStored, in the same order.
const std::vector<StoredField>& keyFields();

// 101 102 103 201 202 203 300 400 500 900.
const QStringList& validCodes();

// The answer of SetCSOSN: fields [CDERRO size 20], one row per error code.
DataPacket errorPacket(const QStringList& codes = {});

}  // namespace CsosnFields
