#pragma once

#include "ReferenceTable.h"

#include <QString>
#include <QStringList>
#include <vector>

class CsvFile;
class Store;

// Loads an official reference table saved as CSV into the store. The file's rows are compared
// by code with the stored ones: a new code is added, a code whose values differ is changed, a
// code that the file gives an end of validity it did not have is ended; a stored code that the
// file lacks stays as it is (a revision never deletes what assignments may hold).
//
// Every line is checked before anything is written; a refused line is named by its number and
// why, and then nothing at all is written. A dry run only says what would be done; applying
// writes all of it in one transaction.
class TableImport {
public:
    struct Step {
        enum class What { Add, Change, End };
        What what;
        int line;
        QStringList values;  // in the table's column order; "" = no value
        QStringList stored;  // what the store held (Change, End)
    };
    struct Plan {
        std::vector<Step> steps;
        int unchanged = 0;
        int storedOnly = 0;  // stored codes that the file lacks, left as they are
    };

    TableImport(Store& store, const ReferenceTable::Table& table) : store_(store), table_(table) {}

    // What the file would change, read against the store as it is now. Raises Exception naming
    // every refused line, or a column that the file lacks.
    Plan plan(const CsvFile& file);
    // Writes what the file changes, all of it or nothing, in one transaction (the plan is made
    // again inside it, so that it holds against what another import may have written).
    Plan apply(const CsvFile& file);
    // The same inside the caller's transaction (Store::write), for data loaded with others.
    Plan applyWithin(const CsvFile& file);

    // The plan as the command prints it, one line per step and a summary.
    QStringList describe(const Plan& plan) const;

private:
    Plan planAgainstStore(const std::vector<Step>& rows);
    std::vector<Step> readFile(const CsvFile& file);

    Store& store_;
    const ReferenceTable::Table& table_;
    std::vector<bool> absent_;  // per column: the file read last leaves it out
};
