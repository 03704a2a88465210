#pragma once

#include "ArrivingRows.h"
#include "TColumn.h"
#include "TControl.h"
#include "TGridLayout.h"

#include <QTableView>
#include <functional>
#include <memory>

class TDataSource;
class TDBGridModel;

// A data grid (TDBGrid / TDBSortGrid): a table view over a TDBGridModel of a data source.
// Fixed row height, no per-row sizing, so 100,000 records cost no more than the rows painted.
// The current row follows the data set's record number; choosing a row (click, arrow keys)
// moves the data set (SetRecNo) through the dispatcher; the whole current row is highlighted.
// A click on a column title runs OnTitleClick with that column, except a second click on the
// title of the column the data set is ordered by ascending: that orders it descending (unless
// the field is one of NoSortFields). The ordered column shows the sort indicator.
// Columns start at their content's width (of the rows shown) when data arrive; the fill
// columns share the width left. A text cut by its column shows whole in a tool tip.
// A column the clerk sizes keeps that width; the others keep fitting. Dragging a title moves
// its column: the grid's columns take that order (what an export and the quick deletion read).
// Read-only unless SetEditing(true); Tab leaves the grid for the next control.
class TDBSortGrid : public QTableView, public TControl {
    Q_OBJECT
public:
    explicit TDBSortGrid(QWidget* parent = nullptr, const QString& name = {});
    ~TDBSortGrid() override;

    TDataSource* DataSource() const;
    void SetDataSource(TDataSource* source);

    // Columns; titles from the fields' display labels unless given.
    void AddColumn(const QString& fieldName, int width = -1, const QString& title = {});
    void SetColumns(const QList<TColumn>& columns);
    const QList<TColumn>& Columns() const;
    int ColumnCount() const { return int(Columns().size()); }

    void SetEditing(bool on);
    TDBGridModel* Model() const { return model_; }
    // Shows the rows of an answer while it arrives (see TDBGridModel::ShowArriving), until the
    // data set's load or EndArriving.
    void ShowArriving(std::shared_ptr<ArrivingRows> rows);
    void EndArriving();

    bool IsInput() const override { return true; }

    std::function<void(const TColumn& column)> OnTitleClick;
    // Fields never ordered from a title click (no descending order either).
    QStringList NoSortFields;

    // The columns (by field name) that take the width the others leave.
    void SetFillColumns(const QStringList& fieldNames);
    // The clerk's arrangement (column order, the widths they set, the record set's order), to
    // keep between runs; RestoreLayout gives back what of a kept one still fits the grid (a
    // column order naming exactly its columns, widths of its columns not below the header's
    // minimum, an order by one of its columns the record set has) and ignores the rest.
    TGridLayout Layout() const;
    void RestoreLayout(const TGridLayout& layout);
    // Puts the columns in the order of the fields given (the others after them, as they were).
    void SetColumnOrder(const QStringList& fieldNames);
    // The width the clerk gave a column (by field name), as a drag of its edge does.
    void SetUserWidth(const QString& fieldName, int width);

    // The whole text of the cell at a point of the viewport when its column cuts it, else empty.
    QString CutTextAt(const QPoint& viewportPos) const;

protected:
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    bool viewportEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void followRecord(int recNo);
    void applyWidths();
    void titleClicked(int section);
    void syncSortIndicator();
    void fitColumns();  // content widths, then the fill columns take the rest
    void fillWidth();
    void setWidth(int column, int width);  // a width the grid chooses, not the clerk
    void sectionResized(int section, int oldSize, int newSize);
    void sectionMoved(int section, int oldVisual, int newVisual);

    // The content widths cut so that every column fits in the available width (above).
    QList<int> fittedInto(int available) const;
    QStringList fillColumns_;
    QList<int> contentWidths_;
    QList<int> titleWidths_;  // of the same columns: no column is cut below its title
    int fittedRows_ = 0;
    QMap<QString, int> userWidths_;  // field -> the width the clerk gave its column
    bool settingWidths_ = false;
    bool movingBack_ = false;

    TDBGridModel* model_;
    bool syncing_ = false;
};
