#include "PdfExport.h"

#include <QDateTime>
#include <QFont>
#include <QFontMetricsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

#include <algorithm>
#include <cmath>

namespace {

constexpr int kResolution = 150;  // dots per inch of the page's coordinates

// A text on one line: a line break or a tab would otherwise draw as a box.
QString oneLine(const QString& text) {
    const auto breaks = [](QChar c) { return c == '\n' || c == '\r' || c == '\t'; };
    if (std::none_of(text.begin(), text.end(), breaks))
        return text;
    QString line = text;
    std::replace_if(line.begin(), line.end(), breaks, QChar(' '));
    return line;
}

// Widths that fit available: as they are when they all fit; otherwise every column is held to a
// common cap, the widest losing the most, but none below its least (its title's width) while the
// least of every column fits. The cap is found by halving its interval.
QList<qreal> fitWidths(const QList<qreal>& natural, QList<qreal> least, qreal available) {
    qreal sum = 0, leastSum = 0, widest = 0;
    for (int c = 0; c < natural.size(); ++c) {
        sum += natural[c];
        leastSum += least[c];
        widest = std::max(widest, natural[c]);
    }
    if (sum <= available)
        return natural;
    if (leastSum >= available)
        least.fill(0);
    const auto capped = [&](qreal cap, int c) {
        return std::max(least[c], std::min(natural[c], cap));
    };
    qreal low = 0, high = widest;
    for (int step = 0; step < 50; ++step) {
        const qreal cap = (low + high) / 2;
        qreal total = 0;
        for (int c = 0; c < natural.size(); ++c) total += capped(cap, c);
        (total > available ? high : low) = cap;
    }
    QList<qreal> widths;
    for (int c = 0; c < natural.size(); ++c) widths << capped(low, c);
    return widths;
}

// How wide a text is drawn. Shaping a text is slow (microseconds, a second for 100,000 rows of
// ten columns), so a text of the characters in a table is taken as the sum of their advances and
// a little more (kerning narrows a pair far less than that); any other text is measured.
class TextWidths {
public:
    explicit TextWidths(const QFontMetricsF& metrics) : metrics_(metrics) {
        for (int c = 0; c < kTable; ++c) advance_[c] = metrics.horizontalAdvance(QChar(c));
    }
    // No less than the width text is drawn with.
    qreal Width(const QString& text) const {
        qreal sum = 0;
        for (QChar c : text) {
            if (c.unicode() >= kTable)
                return metrics_.horizontalAdvance(text);
            sum += advance_[c.unicode()];
        }
        return sum * kAllowance;
    }
    // Whether text drawn is wider than room.
    bool Wider(const QString& text, qreal room) const {
        return Width(text) > room && metrics_.horizontalAdvance(text) > room;
    }
    const QFontMetricsF& Metrics() const { return metrics_; }

private:
    static constexpr int kTable = 256;
    static constexpr qreal kAllowance = 1.05;
    QFontMetricsF metrics_;
    qreal advance_[kTable];
};

QFont fontOf(qreal points, bool bold) {
    QFont font;
    font.setPointSizeF(points);
    font.setBold(bold);
    return font;
}

class PageWriter {
public:
    PageWriter(const TExportHeading& heading, QPdfWriter& writer)
        : heading_(heading),
          writer_(writer),
          issued_(
              QStringLiteral("Emitido em %1")
                  .arg(QDateTime::currentDateTime().toString(QStringLiteral("dd/MM/yyyy HH:mm")))),
          body_(fontOf(8, false)),
          bold_(fontOf(8, true)),
          title_(fontOf(11, true)),
          bodyMetrics_(body_, &writer),
          boldMetrics_(bold_, &writer),
          titleMetrics_(title_, &writer),
          bodyWidths_(bodyMetrics_),
          boldWidths_(boldMetrics_) {}

    // Measures the texts of every row (the columns' widths) and fixes the pages' layout.
    bool Measure(const TExportRows& rows, const TExportProgress& progress) {
        const QFontMetricsF& body = bodyMetrics_;
        const QFontMetricsF& bold = boldMetrics_;
        const QFontMetricsF& title = titleMetrics_;
        const QRectF paper = writer_.pageLayout().paintRectPixels(kResolution);
        width_ = paper.width();
        pad_ = body.height() * 0.3;
        rowHeight_ = body.height() * 1.3;
        baseline_ = (rowHeight_ - body.height()) / 2 + body.ascent();

        QList<qreal> natural;  // the widest text of each column
        for (const QString& h : heading_.headers) natural << bold.horizontalAdvance(oneLine(h));
        QList<qreal> least = natural;
        QStringList texts;
        const int count = rows.RowCount();
        for (int r = 0; r < count; ++r) {
            rows.ReadRow(r, texts);
            for (int c = 0; c < natural.size() && c < texts.size(); ++c)
                natural[c] = std::max(natural[c], bodyWidths_.Width(oneLine(texts[c])));
            if (progress && !progress(0))
                return false;
        }
        for (qreal& w : natural) w += 2 * pad_;
        for (qreal& w : least) w += 2 * pad_;
        widths_ = fitWidths(natural, least, width_);
        for (int c = 0; c < natural.size(); ++c) shrunk_ << (widths_[c] < natural[c]);

        top_ = title.height() + body.height() * (heading_.filterLines.size() + 1.5);
        const qreal footer = body.height() * 1.5;
        perPage_ = std::max(1, int((paper.height() - footer - top_) / rowHeight_) - 1);
        footerTop_ = paper.height() - footer;
        pages_ = std::max(1, (count + perPage_ - 1) / perPage_);
        return true;
    }

    int RowsPerPage() const { return perPage_; }

    // The page's heading, column titles and number; DrawRow puts the rows below them.
    void BeginPage(QPainter& painter, int page) {
        if (page > 0)
            writer_.newPage();
        const QFontMetricsF& body = bodyMetrics_;
        const QFontMetricsF& title = titleMetrics_;
        qreal y = 0;
        painter.setFont(title_);
        painter.drawText(QPointF(0, y + title.ascent()),
                         title.elidedText(oneLine(heading_.title), Qt::ElideRight, width_));
        y += title.height();
        painter.setFont(body_);
        QStringList lines = heading_.filterLines;
        lines << issued_;
        for (const QString& line : lines) {
            painter.drawText(QPointF(0, y + body.ascent()),
                             body.elidedText(oneLine(line), Qt::ElideRight, width_));
            y += body.height();
        }
        painter.setFont(bold_);
        qreal x = 0;
        for (int c = 0; c < heading_.headers.size(); ++c) {
            drawCell(painter, boldWidths_, x, top_, c, oneLine(heading_.headers[c]));
            x += widths_[c];
        }
        painter.drawLine(QPointF(0, top_ + rowHeight_), QPointF(width_, top_ + rowHeight_));
        painter.setFont(body_);
        const QString number = QStringLiteral("Página %1 de %2").arg(page + 1).arg(pages_);
        painter.drawText(QPointF(width_ - body.horizontalAdvance(number),
                                 footerTop_ + body.height() * 0.5 + body.ascent()),
                         number);
    }

    // One row's texts on the line of the page's index-th row.
    void DrawRow(QPainter& painter, int index, const QStringList& texts) {
        const qreal y = top_ + rowHeight_ * (index + 1);
        qreal x = 0;
        for (int c = 0; c < widths_.size() && c < texts.size(); ++c) {
            drawCell(painter, bodyWidths_, x, y, c, oneLine(texts[c]));
            x += widths_[c];
        }
    }

    void DrawNoRows(QPainter& painter) {
        painter.drawText(QPointF(pad_, top_ + rowHeight_ + baseline_),
                         QStringLiteral("Nenhum registro."));
    }

private:
    void drawCell(QPainter& painter, const TextWidths& widths, qreal x, qreal y, int column,
                  const QString& text) {
        const qreal room = widths_[column] - 2 * pad_;
        // Only a column narrowed to fit can hold a text wider than itself.
        const bool cut = shrunk_[column] && widths.Wider(text, room);
        painter.drawText(QPointF(x + pad_, y + baseline_),
                         cut ? widths.Metrics().elidedText(text, Qt::ElideRight, room) : text);
    }

    const TExportHeading& heading_;
    QPdfWriter& writer_;
    QString issued_;
    QFont body_, bold_, title_;
    QFontMetricsF bodyMetrics_, boldMetrics_, titleMetrics_;
    TextWidths bodyWidths_, boldWidths_;
    qreal width_ = 0, pad_ = 0, rowHeight_ = 0, baseline_ = 0, top_ = 0, footerTop_ = 0;
    QList<qreal> widths_;
    QList<bool> shrunk_;
    int perPage_ = 1;
    int pages_ = 1;
};

}  // namespace

bool WritePdf(const TExportHeading& heading, const TExportRows& rows, QIODevice& device,
              const TExportProgress& progress) {
    QPdfWriter writer(&device);
    writer.setTitle(heading.title);
    writer.setCreator(QStringLiteral("csosn"));
    writer.setResolution(kResolution);
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setPageOrientation(heading.headers.size() > 4 ? QPageLayout::Landscape
                                                         : QPageLayout::Portrait);
    writer.setPageMargins(QMarginsF(12, 12, 12, 12), QPageLayout::Millimeter);

    PageWriter pages(heading, writer);
    if (!pages.Measure(rows, progress))
        return false;
    QPainter painter(&writer);
    const int count = rows.RowCount();
    const int perPage = pages.RowsPerPage();
    QStringList texts;
    pages.BeginPage(painter, 0);
    if (count == 0)
        pages.DrawNoRows(painter);
    for (int r = 0; r < count; ++r) {
        if (r > 0 && r % perPage == 0)
            pages.BeginPage(painter, r / perPage);
        rows.ReadRow(r, texts);
        pages.DrawRow(painter, r % perPage, texts);
        if (progress && !progress(r + 1))
            return false;
    }
    painter.end();
    return true;
}
