#pragma once

#include <QString>
#include <QStringList>

#include <functional>

// What every page or sheet of an export carries above the rows.
struct TExportHeading {
    QString title;            // the window's caption
    QStringList filterLines;  // what the records were chosen by ("Empresa: 01 ...")
    QStringList headers;      // the column titles
};

// The rows of an export, read one at a time so that no copy of every row's texts is made.
// Read on the thread that runs the export, which is the owner's.
class TExportRows {
public:
    virtual ~TExportRows();
    virtual int RowCount() const = 0;
    // The texts of row (0-based, in the order shown), one per column, into texts.
    virtual void ReadRow(int row, QStringList& texts) const = 0;
};

// Told how many rows have been written so far, as the export goes (also while it reads the rows
// before writing, with the same count). Returns false to stop the export: nothing is left of it.
using TExportProgress = std::function<bool(int written)>;
