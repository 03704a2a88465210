#pragma once

#include "TExportRows.h"

#include <QString>

// The rows as an XLSX workbook: the title, the filter lines and the date in its first rows, then
// the column titles and the rows, every cell a text cell, so that a spreadsheet keeps codes as
// they are ("0623079040081" keeps its zero) and never runs a cell as a formula. The rows are
// written to the workbook's temporary files as they are read (memory does not grow with their
// count), the workbook beside path, moved over it once whole. False when progress stopped it:
// then nothing of it is left and a file that existed is kept. Raises Exception with a clear
// message when it cannot be written.
bool WriteXlsx(const TExportHeading& heading, const TExportRows& rows, const QString& path,
               const TExportProgress& progress);
