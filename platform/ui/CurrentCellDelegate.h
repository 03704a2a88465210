#pragma once

#include <QStyledItemDelegate>

// Draws a grid's cells with the current cell framed while the grid has the focus: a frame two
// pixels wide in the selected text's colour, inside the highlighted current row, so the cell
// the keys act on stands out in any style (the style's own dotted focus mark is left out).
class CurrentCellDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;

    static constexpr int kFrameWidth = 2;
};

// The current row keeps the colours of a focused selection when the view loses the focus
// (most styles grey it out, and on a light background it all but disappears).
void KeepSelectionColoursWithoutFocus(QWidget* view);
