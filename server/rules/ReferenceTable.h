#pragma once

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

// The official IBS/CBS reference tables as the store keeps them: CSTIBSCBS (the CST-IBS/CBS
// codes with the indicators of the groups an item needs) and CLASSTRIB (the cClassTrib codes,
// each of one CST). One row per code, with the dates between which the code is valid
// (DTINIVIG, and DTFIMVIG, null while open), as ISO dates AAAA-MM-DD so that they compare as
// text on both engines. A code is never deleted: a revision that ends it sets its end, and the
// assignments that hold it still read its description.
namespace ReferenceTable {

enum class Kind {
    Code,            // digits, always size of them (a spreadsheet that dropped leading zeros is
                     // padded back)
    Text,            // required text of at most size characters
    Flag,            // 'S' or 'N' (the file's 1/0, S/N or Sim/Não)
    Percent,         // 0 to 100 with two decimals, as "60.00" (the file's "60", "60,00", "60.00")
    Date,            // required date
    OptionalDate,    // date or nothing
    OptionalText,    // text of at most size characters, or nothing
    Choice,          // one of the column's choices (letter case aside), required
    OptionalChoice,  // one of the column's choices, or nothing
};

struct Column {
    QString name;  // the store's column
    int size;
    Kind kind;
    // The headings the official spreadsheet gives the column, the current one first; a file
    // may use any of them, letter case, accents, spaces and punctuation aside.
    QStringList headings;
    QStringList choices = {};  // Choice, OptionalChoice: the values the store allows
    // A file may leave the column out (an older export): each row then keeps what the store
    // holds there, and a new row has no value.
    bool mayBeAbsent = false;
};

// A column whose value must be the key of a row of another table (a registration's company,
// a classification's CST, a product's fiscal group), loaded before; an optional column left
// empty refers to nothing.
struct Parent {
    QString column;   // the column, of the same name in both tables
    QString table;    // the table it refers to, in the store
    QString what;     // the value for people: "o CST", "a empresa"
    QString title;    // the other table's name for people
    QString command;  // the other table's name on the command line
};

struct Table {
    QString command;  // its name on the command line: cst-ibscbs, classtrib, empresas...
    QString name;     // its name in the store
    QString title;    // its name for people
    // The key's columns first (the code); DTINIVIG and DTFIMVIG last where the rows have a
    // validity.
    std::vector<Column> columns;
    int keySize = 1;  // how many of the first columns make the key
    std::vector<Parent> parents = {};
    int unique = -1;  // a column besides the key whose value no two rows share (none: -1)

    const Column& code() const { return columns.front(); }
    int indexOf(const QString& column) const;
    // Whether each row has a start and an end of validity.
    bool dated() const { return indexOf(QStringLiteral("DTINIVIG")) >= 0; }
    // A row's key as people read it: its key values joined by '/'.
    QString keyOf(const QStringList& values) const;
};

const Table& cstIbsCbs();
const Table& classTrib();
// The tables of the company's own records that the assignments refer to: EMPRESA, INSCRESTAD,
// TIPOOPERAC, PRODUTO, GRUPOFISCAL (created with the rest of the schema).
const Table& companies();
const Table& registrations();
const Table& operationTypes();
const Table& products();
const Table& fiscalGroups();
// The table named so on the command line (any of the above); nullptr for another name.
const Table* byCommand(const QString& command);
// The official tables in the order they load: a classification names its CST.
const std::vector<const Table*>& all();
// Every table that can be imported, in the order they load: a registration names its company.
const std::vector<const Table*>& importable();

// The statements that create both tables where they are missing (the same text on both
// engines).
QStringList createStatements();

// The condition, on the columns of table alias, that a code is valid on the date given as its
// two parameters: DTINIVIG <= date and no DTFIMVIG before it.
QString validOn(const QString& alias);

}  // namespace ReferenceTable
