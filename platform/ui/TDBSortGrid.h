#pragma once

#include "TColumn.h"
#include "TControl.h"

#include <QTableView>
#include <functional>

class TDataSource;
class TDBGridModel;

// A data grid (TDBGrid / TDBSortGrid): a table view over a TDBGridModel of a data source.
// Fixed row height, no per-row sizing, so 100,000 records cost no more than the rows painted.
// The current row follows the data set's record number; choosing a row (click, arrow keys)
// moves the data set (SetRecNo) through the dispatcher. A click on a column title runs
// OnTitleClick with that column. Read-only unless SetEditing(true); Tab moves between cells.
class TDBSortGrid : public QTableView, public TControl {
    Q_OBJECT
public:
    explicit TDBSortGrid(QWidget* parent = nullptr, const QString& name = {});
    ~TDBSortGrid() override;

    TDataSource* DataSource() const;
    void SetDataSource(TDataSource* source);
    void ReleaseDataLink() override;

    // Columns; titles from the fields' display labels unless given.
    void AddColumn(const QString& fieldName, int width = -1, const QString& title = {});
    void SetColumns(const QList<TColumn>& columns);
    const QList<TColumn>& Columns() const;
    int ColumnCount() const { return int(Columns().size()); }

    void SetEditing(bool on);
    TDBGridModel* Model() const { return model_; }

    bool IsInput() const override { return true; }

    std::function<void(const TColumn& column)> OnTitleClick;

protected:
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;

private:
    void followRecord(int recNo);
    void applyWidths();

    TDBGridModel* model_;
    bool syncing_ = false;
};
