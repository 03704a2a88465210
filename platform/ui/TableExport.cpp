#include "TableExport.h"

#include "CsvText.h"
#include "Exception.h"
#include "TClientDataSet.h"
#include "TDBGridModel.h"
#include "TDBSortGrid.h"
#include "TDataSource.h"
#include "XlsxExport.h"

#include <QAbstractTextDocumentLayout>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QFont>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QSaveFile>
#include <QTextDocument>

TExportTable ExportTableOf(const TDBSortGrid& grid) {
    TExportTable table;
    const TDBGridModel& model = *grid.Model();
    for (const TColumn& column : model.ShownColumns()) table.headers << column.Title;
    const TClientDataSet* ds = grid.DataSource() ? grid.DataSource()->DataSet() : nullptr;
    if (!ds || !ds->Active())
        return table;
    QList<int> fields;
    for (const TColumn& column : model.ShownColumns()) {
        const TField* field = ds->FindField(column.FieldName);
        fields << (field ? field->Index() : -1);
    }
    const int rows = ds->RecordCount();
    table.rows.reserve(rows);
    for (int row = 0; row < rows; ++row) {
        QStringList texts;
        for (int field : fields) texts << (field < 0 ? QString() : ds->DisplayTextAt(row, field));
        table.rows << texts;
    }
    return table;
}

namespace {

QString htmlOf(const TExportTable& table) {
    QString html = QStringLiteral("<h3>%1</h3>").arg(table.title.toHtmlEscaped());
    for (const QString& line : table.filterLines) html += line.toHtmlEscaped() + "<br>";
    html += QStringLiteral("Emitido em %1<br><br>")
                .arg(QDateTime::currentDateTime().toString(QStringLiteral("dd/MM/yyyy HH:mm")));
    html +=
        QStringLiteral("<table border=\"1\" cellspacing=\"0\" cellpadding=\"3\" width=\"100%\">");
    html += QStringLiteral("<thead><tr>");
    for (const QString& h : table.headers)
        html += QStringLiteral("<th align=\"left\">%1</th>").arg(h.toHtmlEscaped());
    html += QStringLiteral("</tr></thead>");
    for (const QStringList& row : table.rows) {
        html += QStringLiteral("<tr>");
        for (const QString& cell : row)
            html += QStringLiteral("<td>%1</td>").arg(cell.toHtmlEscaped());
        html += QStringLiteral("</tr>");
    }
    html += QStringLiteral("</table>");
    if (table.rows.isEmpty())
        html += QStringLiteral("<p>Nenhum registro.</p>");
    return html;
}

void writePdf(const TExportTable& table, QIODevice& device) {
    QPdfWriter writer(&device);
    writer.setTitle(table.title);
    writer.setCreator(QStringLiteral("csosn"));
    writer.setResolution(150);
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setPageOrientation(table.headers.size() > 4 ? QPageLayout::Landscape
                                                       : QPageLayout::Portrait);
    writer.setPageMargins(QMarginsF(12, 12, 12, 12), QPageLayout::Millimeter);

    QTextDocument document;
    document.documentLayout()->setPaintDevice(&writer);
    QFont font = document.defaultFont();
    font.setPointSize(8);
    document.setDefaultFont(font);
    document.setHtml(htmlOf(table));

    const QRectF paper = writer.pageLayout().paintRectPixels(writer.resolution());
    const qreal footer = QFontMetricsF(font, &writer).height() * 2;
    const QSizeF body(paper.width(), paper.height() - footer);
    document.setPageSize(body);
    const int pages = document.pageCount();

    QPainter painter(&writer);
    painter.setFont(font);
    for (int page = 0; page < pages; ++page) {
        if (page > 0)
            writer.newPage();
        painter.save();
        painter.translate(0, -page * body.height());
        document.drawContents(&painter, QRectF(QPointF(0, page * body.height()), body));
        painter.restore();
        painter.drawText(QRectF(0, body.height(), body.width(), footer),
                         Qt::AlignRight | Qt::AlignVCenter,
                         QStringLiteral("Página %1 de %2").arg(page + 1).arg(pages));
    }
    painter.end();
}

}  // namespace

QByteArray CsvOf(const TExportTable& table) {
    QByteArray out(CsvText::kByteOrderMark);
    out += CsvText::record(table.headers);
    for (const QStringList& row : table.rows) out += CsvText::record(row);
    return out;
}

void ExportTable(const TExportTable& table, const QString& path) {
    if (QFileInfo(path).suffix().compare(QLatin1String("xlsx"), Qt::CaseInsensitive) == 0) {
        WriteXlsx(table, path);
        return;
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw Exception(QStringLiteral("Não foi possível criar o arquivo %1: %2")
                            .arg(QDir::toNativeSeparators(path), file.errorString()));
    if (QFileInfo(path).suffix().compare(QLatin1String("pdf"), Qt::CaseInsensitive) == 0)
        writePdf(table, file);
    else
        file.write(CsvOf(table));
    if (!file.commit())
        throw Exception(QStringLiteral("Não foi possível gravar o arquivo %1: %2")
                            .arg(QDir::toNativeSeparators(path), file.errorString()));
}
