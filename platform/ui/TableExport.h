#pragma once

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

// CSV that the spreadsheet programs used in Brazil open as it is (CsvText: UTF-8, ";",
// CRLF, fields quoted where they need it, no cell a spreadsheet would run as a formula), with
// a byte-order mark. The first record holds the titles.
QByteArray CsvOf(const TExportTable& table);

// Writes the table to path: CSV, PDF when the name ends in ".pdf" (a titled table with
// the filter lines, the date and page numbers), XLSX when it ends in ".xlsx" (XlsxExport.h). Raises
// Exception with a clear message when the file cannot be written; a file that existed is replaced
// only when the new one is whole.
void ExportTable(const TExportTable& table, const QString& path);
