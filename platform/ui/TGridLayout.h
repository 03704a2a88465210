#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

// What the clerk arranged in a data grid, kept between runs: the order of its columns, the
// widths of the columns they sized themselves (the others keep fitting their contents), and
// the order of its records. Columns are named by their fields.
struct TGridLayout {
    QStringList ColumnOrder;    // the fields as the grid shows them; empty: the grid's own
    QMap<QString, int> Widths;  // field -> width in pixels
    QString SortField;          // empty: the records' own order
    bool Descending = false;

    bool IsEmpty() const {
        return ColumnOrder.isEmpty() && Widths.isEmpty() && SortField.isEmpty();
    }
};
