#pragma once

#include "TExportRows.h"

#include <QList>

class TClientDataSet;
class TDBSortGrid;

// The rows a grid shows (its record set's current order and filter, every row, not only those
// painted) as an export reads them: the display texts of the grid's columns, read from the
// record set row by row when asked, never copied as a whole.
class TGridExportRows : public TExportRows {
public:
    explicit TGridExportRows(const TDBSortGrid& grid);
    QStringList Headers() const { return headers_; }
    int RowCount() const override;
    void ReadRow(int row, QStringList& texts) const override;

private:
    const TClientDataSet* dataSet_ = nullptr;  // null when the grid shows no open record set
    QStringList headers_;
    QList<int> fields_;  // the field index of each column, -1 for a column of no field
};
