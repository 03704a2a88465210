/*
 * Shrinks table columns to the space available by capping the widest ones. The fitter measures
 * contents and titles once, so the view needs its model and columns before the fitter is built.
 * Each viewport resize then starts again from those measurements, which lets columns widen again
 * when space returns.
 */
#include "ColumnFit.h"

#include <QEvent>
#include <QHeaderView>
#include <QTableView>
#include <algorithm>

QList<int> FitColumnWidths(QList<int> widths, const QList<int>& minimum, int available) {
    int used = 0;
    for (int w : widths) used += w;
    if (used <= available || minimum.size() != widths.size() || widths.isEmpty())
        return widths;
    QList<int> sorted = widths;
    std::sort(sorted.begin(), sorted.end());
    int below = 0;  // the width of the columns narrower than the cap
    int cap = sorted.back();
    // Widths 50, 100 and 300 in 350: the shares are 116, then 150, then 200, which no longer
    // exceeds 300, so the cap is 200.
    for (int i = 0; i < sorted.size(); ++i) {
        const int share = (available - below) / int(sorted.size() - i);
        if (share <= sorted[i]) {
            cap = std::max(share, 1);
            break;
        }
        below += sorted[i];
    }
    // Minimums win over the cap, so the total can still exceed the available width.
    for (int i = 0; i < widths.size(); ++i)
        widths[i] = std::max(std::min(widths[i], cap), minimum[i]);
    return widths;
}

ColumnFitter::ColumnFitter(QTableView* view) : QObject(view), view_(view) {
    view->resizeColumnsToContents();
    QHeaderView* header = view->horizontalHeader();
    for (int c = 0; c < header->count(); ++c) {
        content_ << view->columnWidth(c);
        titles_ << header->sectionSizeHint(c);
    }
    view->viewport()->installEventFilter(this);
}

bool ColumnFitter::eventFilter(QObject* watched, QEvent* event) {
    if (watched == view_->viewport() && event->type() == QEvent::Resize)
        fit();
    return QObject::eventFilter(watched, event);
}

void ColumnFitter::fit() {
    const QList<int> widths = FitColumnWidths(content_, titles_, view_->viewport()->width());
    for (int c = 0; c < widths.size(); ++c) view_->setColumnWidth(c, widths[c]);
}
