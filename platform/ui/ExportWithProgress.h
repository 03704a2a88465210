#pragma once

#include "TExportRows.h"

#include <QString>

// ExportRows (TableExport.h) under a progress dialog ("Exportando... N de M registros", with
// "Cancelar"; DialogService::progress): the export runs on the UI thread in slices, and between
// slices the windows repaint and the button can be pressed. False when the user cancelled: no
// file is left of it and a file that existed is kept. Raises what ExportRows raises.
bool ExportWithProgress(const TExportHeading& heading, const TExportRows& rows,
                        const QString& path);

// The progress text for written of total rows.
QString ExportProgressText(int written, int total);
