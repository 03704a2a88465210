/*
 * Paints the cell without the style's focus mark, then draws a frame over it when the view has
 * focus and the cell is current. The palette helper copies the active selection colours into the
 * inactive group.
 */
#include "CurrentCellDelegate.h"

#include <QAbstractItemView>
#include <QPainter>

void CurrentCellDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                const QModelIndex& index) const {
    QStyleOptionViewItem plain = option;
    plain.state &= ~QStyle::State_HasFocus;
    QStyledItemDelegate::paint(painter, plain, index);
    const auto* view = qobject_cast<const QAbstractItemView*>(option.widget);
    if (!view || !view->hasFocus() || index != view->currentIndex())
        return;
    painter->save();
    const QColor frame = option.palette.color(QPalette::Active, QPalette::HighlightedText);
    // drawRect with a one-pixel pen reaches one pixel beyond the rectangle's right and bottom, so
    // shrinking it keeps the frame inside the cell.
    const QRect cell = option.rect.adjusted(0, 0, -1, -1);
    for (int i = 0; i < kFrameWidth; ++i) {
        painter->setPen(frame);
        painter->setBrush(Qt::NoBrush);
        painter->drawRect(cell.adjusted(i, i, -i, -i));
    }
    painter->restore();
}

void KeepSelectionColoursWithoutFocus(QWidget* view) {
    QPalette palette = view->palette();
    for (const QPalette::ColorRole role : {QPalette::Highlight, QPalette::HighlightedText})
        palette.setColor(QPalette::Inactive, role, palette.color(QPalette::Active, role));
    view->setPalette(palette);
}
