#pragma once

#include <QString>
#include <QStringList>
#include <vector>

// The official IBS/CBS reference tables as the store keeps them: CSTIBSCBS (the CST-IBS/CBS
// codes with the indicators of the groups an item needs) and CLASSTRIB (the cClassTrib codes,
// each of one CST). One row per code, with the dates between which the code is valid
// (DTINIVIG, and DTFIMVIG, null while open), as ISO dates AAAA-MM-DD so that they compare as
// text on both engines. A code is never deleted: a revision that ends it sets its end, and the
// assignments that hold it still read its description.
namespace ReferenceTable {

enum class Kind {
    Code,          // digits, always size of them (a spreadsheet that dropped leading zeros is
                   // padded back)
    Text,          // required text of at most size characters
    Flag,          // 'S' or 'N' (the file's 1/0, S/N or Sim/Não)
    Percent,       // 0 to 100 with two decimals, as "60.00" (the file's "60", "60,00", "60.00")
    Date,          // required date
    OptionalDate,  // date or nothing
};

struct Column {
    QString name;  // the store's column
    int size;
    Kind kind;
    // The headings the official spreadsheet gives the column, the current one first; a file
    // may use any of them, letter case, accents, spaces and punctuation aside.
    QStringList headings;
};

struct Table {
    QString command;  // its name on the command line: cst-ibscbs, classtrib
    QString name;     // its name in the store
    QString title;    // its name for people
    // The code (the key) first; DTINIVIG and DTFIMVIG last.
    std::vector<Column> columns;

    const Column& code() const { return columns.front(); }
    int indexOf(const QString& column) const;
};

const Table& cstIbsCbs();
const Table& classTrib();
// The table named so on the command line; nullptr for another name.
const Table* byCommand(const QString& command);
// The tables in the order they load: a classification names its CST.
const std::vector<const Table*>& all();

// The statements that create both tables where they are missing (the same text on both
// engines).
QStringList createStatements();

// The condition, on the columns of table alias, that a code is valid on the date given as its
// two parameters: DTINIVIG <= date and no DTFIMVIG before it.
QString validOn(const QString& alias);

}  // namespace ReferenceTable
