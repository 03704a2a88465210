#pragma once

#include <QString>
#include <QStringList>
#include <optional>

// The columns of the screen's CSV export of its grid, and how the import reads each display text
// back into the value the store keeps. The texts may have passed through a spreadsheet: letter
// case and blanks around them do not count, and codes whose leading zeros a spreadsheet dropped
// get them back. Each reading raises Exception with the clerk's message when the text is none of
// the forms the column takes.
namespace ExportColumns {

enum Column {
    Registration,  // "Insc. Estadual": the state registration's code
    ProductTree,   // "Código": the product's tree code; empty for every product
    ProductName,   // "Produto": shown only, never read
    Csosn,         // "CSOSN": "101 - Tributada pelo ...", or the bare code
    Group,         // "Grupo Fiscal": "001 - Alimentos", " - " for none
    Interstate,    // "Oper. Interestadual": "Sim" or "Não"
    Start,         // "Início Vigência": dd/mm/aaaa, empty since always
    End,           // "Fim Vigência": dd/mm/aaaa, empty open
    Cst,           // "CST IBS/CBS": three digits, empty for none
    ClassTrib,     // "Classif. Tributária": six digits, empty for none
    Count
};

const QString& title(Column column);

// The column whose title heading names, if any.
std::optional<Column> ofTitle(const QString& heading);

QString csosnCode(const QString& text);
// Nothing for no group.
std::optional<QString> groupCode(const QString& text);
// "S" or "N".
QString interstateFlag(const QString& text);
// The ISO date (AAAA-MM-DD) of dd/mm/aaaa (or of an ISO date); nothing for an empty text.
std::optional<QString> isoDate(const QString& text, Column column);
// A numeric code of width digits; nothing for an empty text.
std::optional<QString> code(const QString& text, int width);

}  // namespace ExportColumns
