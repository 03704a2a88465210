#pragma once

#include "TExportRows.h"

class QIODevice;

// Writes the rows as a PDF table to device, page by page, the rows read one at a time so that
// memory does not grow with their count. Every page carries the title, the filter lines, the
// date and time it was issued, the column titles and "Página N de M"; each row takes one line
// (line breaks inside a text become spaces), each column is as wide as its texts need, and when
// the columns do not fit the page the widest ones share what is left, their longer texts cut
// short with "…". False when progress stopped it: the device then holds an unfinished document.
bool WritePdf(const TExportHeading& heading, const TExportRows& rows, QIODevice& device,
              const TExportProgress& progress);
