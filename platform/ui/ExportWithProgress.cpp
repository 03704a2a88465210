#include "ExportWithProgress.h"

#include "DialogService.h"
#include "TProgress.h"
#include "TableExport.h"

#include <QElapsedTimer>
#include <QLocale>

namespace {
// A slice lasts about this long, short enough for the window to repaint smoothly and the button to
// answer at once, long enough that the pauses cost next to nothing.
constexpr qint64 kSliceMs = 40;
// The count shown moves at least every hundredth of the rows, however fast they go.
constexpr int kSteps = 100;
}  // namespace

QString ExportProgressText(int written, int total) {
    const QLocale brazil(QLocale::Portuguese, QLocale::Brazil);
    return QStringLiteral("Exportando... %1 de %2 registros")
        .arg(brazil.toString(written), brazil.toString(total));
}

bool ExportWithProgress(const TExportHeading& heading, const TExportRows& rows,
                        const QString& path) {
    const int total = rows.RowCount();
    const std::unique_ptr<TProgress> progress =
        Dialogs().progress(QStringLiteral("Exportar"), total);
    if (!progress->Update(0, ExportProgressText(0, total)))
        return false;
    const int step = std::max(1, total / kSteps);
    int shown = 0;
    QElapsedTimer slice;
    slice.start();
    const bool whole = ExportRows(heading, rows, path, [&](int written) {
        if (written - shown < step && slice.elapsed() < kSliceMs)
            return true;
        shown = written;
        slice.restart();
        return progress->Update(written, ExportProgressText(written, total));
    });
    if (whole)
        progress->Update(total, ExportProgressText(total, total));
    return whole;
}
