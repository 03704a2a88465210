/*
 * Exports rows in two ways. ExportTableOf and CsvOf hold everything in memory, while ExportRows
 * pulls one row at a time through TExportRows and picks the format by the path's suffix.
 * ExportTable joins the two by wrapping a table as a row source.
 */
#include "TableExport.h"

#include "CsvText.h"
#include "Exception.h"
#include "GridExportRows.h"
#include "PdfExport.h"
#include "XlsxExport.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

TExportRows::~TExportRows() = default;

TExportTable ExportTableOf(const TDBSortGrid& grid) {
    const TGridExportRows shown(grid);
    TExportTable table;
    table.headers = shown.Headers();
    const int count = shown.RowCount();
    table.rows.reserve(count);
    QStringList texts;
    for (int row = 0; row < count; ++row) {
        shown.ReadRow(row, texts);
        // The list keeps its own value of texts, so reading the next row into the same variable
        // leaves it unchanged.
        table.rows << texts;
    }
    return table;
}

QByteArray CsvOf(const TExportTable& table) {
    QByteArray out(CsvText::kByteOrderMark);
    out += CsvText::record(table.headers);
    for (const QStringList& row : table.rows) out += CsvText::record(row);
    return out;
}

namespace {

bool hasSuffix(const QString& path, const char* suffix) {
    // Only the last suffix counts, in either case: "lista.PDF" is a PDF, "lista.pdf.csv" is not.
    return QFileInfo(path).suffix().compare(QLatin1String(suffix), Qt::CaseInsensitive) == 0;
}

bool writeCsv(const TExportHeading& heading, const TExportRows& rows, QIODevice& device,
              const TExportProgress& progress) {
    device.write(CsvText::kByteOrderMark);
    device.write(CsvText::record(heading.headers));
    QStringList texts;
    const int count = rows.RowCount();
    for (int row = 0; row < count; ++row) {
        rows.ReadRow(row, texts);
        device.write(CsvText::record(texts));
        // Progress gets the number of rows written so far, starting at 1. A false stops the export
        // even after the last row.
        if (progress && !progress(row + 1))
            return false;
    }
    return true;
}

}  // namespace

bool ExportRows(const TExportHeading& heading, const TExportRows& rows, const QString& path,
                const TExportProgress& progress) {
    // Handled before QSaveFile is opened, because WriteXlsx makes and renames its own temporary
    // file.
    if (hasSuffix(path, "xlsx"))
        return WriteXlsx(heading, rows, path, progress);
    // QSaveFile writes beside path and renames over it on commit; without a commit its
    // unfinished file is removed and path is left as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw Exception(QStringLiteral("Não foi possível criar o arquivo %1: %2")
                            .arg(QDir::toNativeSeparators(path), file.errorString()));
    const bool whole = hasSuffix(path, "pdf") ? WritePdf(heading, rows, file, progress)
                                              : writeCsv(heading, rows, file, progress);
    if (!whole) {
        file.cancelWriting();
        return false;
    }
    // Also catches a failed write in writeCsv, which tests none itself: QSaveFile remembers the
    // error and commit() then returns false.
    if (!file.commit())
        throw Exception(QStringLiteral("Não foi possível gravar o arquivo %1: %2")
                            .arg(QDir::toNativeSeparators(path), file.errorString()));
    return true;
}

void ExportTable(const TExportTable& table, const QString& path) {
    ExportRows({table.title, table.filterLines, table.headers}, TExportTableRows(table), path);
}
