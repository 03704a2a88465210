#pragma once

#include "TExportRows.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

class TDBSortGrid;

// The records of a grid as the clerk sees them, written to a file: the grid's column titles
// and the display texts of every row shown (current order and filter).
struct TExportTable {
    QString title;            // the window's caption
    QStringList filterLines;  // what the records were chosen by ("Empresa: 01 ...")
    QStringList headers;
    QList<QStringList> rows;
};

// The shown rows of a grid, every one (not only those painted).
TExportTable ExportTableOf(const TDBSortGrid& grid);

// The rows of a table held in memory, for ExportRows.
class TExportTableRows : public TExportRows {
public:
    explicit TExportTableRows(const TExportTable& table) : table_(table) {}
    int RowCount() const override { return int(table_.rows.size()); }
    void ReadRow(int row, QStringList& texts) const override { texts = table_.rows.at(row); }

private:
    const TExportTable& table_;
};

// CSV that the spreadsheet programs used in Brazil open as it is (CsvText: UTF-8, ";",
// CRLF, fields quoted where they need it, no cell a spreadsheet would run as a formula), with
// a byte-order mark. The first record holds the titles.
QByteArray CsvOf(const TExportTable& table);

// Writes the rows to path: CSV, PDF when the name ends in ".pdf" (PdfExport.h), XLSX when it ends
// in ".xlsx" (XlsxExport.h), each written beside path and moved over it only once whole. Returns
// false when progress stopped it: then nothing of it is left and a file that existed is kept.
// Raises Exception with a clear message when the file cannot be written.
bool ExportRows(const TExportHeading& heading, const TExportRows& rows, const QString& path,
                const TExportProgress& progress = {});

// ExportRows of a table held in memory, to its end.
void ExportTable(const TExportTable& table, const QString& path);
