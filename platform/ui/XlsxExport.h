#pragma once

#include <QString>

struct TExportTable;

// The table as an XLSX workbook: the title and the filter lines in its first rows, then the
// titles and the rows, every cell a text cell, so that a spreadsheet keeps codes as they are
// ("0623079040081" keeps its zero) and never runs a cell as a formula. Written beside path and
// moved over it once whole. Raises Exception with a clear message when it cannot be written.
void WriteXlsx(const TExportTable& table, const QString& path);
