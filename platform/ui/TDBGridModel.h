#pragma once

#include "ArrivingRows.h"
#include "TColumn.h"
#include "TFieldDataLink.h"

#include <QAbstractTableModel>
#include <QElapsedTimer>
#include <QList>
#include <QTimer>
#include <atomic>
#include <memory>
#include <optional>
#include <vector>

// The item model of a data grid over the data set of a data source: one row per record (in the
// data set's current order), one column per TColumn (or per visible field when no columns are
// given). Texts are asked only for the rows a view paints, through
// TClientDataSet::DisplayTextAt (get-text handlers see that row as current, the cursor does not
// move, no event fires). A change of the data, of the record count or of the fields resets the
// model; a change of the current record or of a field repaints the texts. Editable when
// SetEditing(true): setData writes through TField::SetText on that record (moving to it and
// entering edit state first).
class TDBGridModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit TDBGridModel(QObject* parent = nullptr);
    ~TDBGridModel() override;

    TDataSource* DataSource() const { return link_.DataSource(); }
    void SetDataSource(TDataSource* source);
    void ReleaseDataLink() { link_.SetDataSource(nullptr); }

    void SetColumns(const QList<TColumn>& columns);
    const QList<TColumn>& Columns() const { return columns_; }
    // The columns shown: the given ones that are visible, or every visible field.
    const QList<TColumn>& ShownColumns() const { return shown_; }

    // Shows the rows of an answer while it arrives, in place of the data set's, until the
    // data set's next reset (the load of that answer) or EndArriving. A row shows the texts
    // the data set's fields give for it (get-text handlers included, see
    // TClientDataSet::DisplayTextOf); the rows are added as they are published.
    void ShowArriving(std::shared_ptr<ArrivingRows> rows);
    void EndArriving();
    bool ShowsArriving() const { return arriving_ != nullptr; }

    void SetEditing(bool on) { editing_ = on; }
    bool Editing() const { return editing_; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;

signals:
    // The current record of the data set changed (RecNo, 0 when none).
    void currentRecordChanged(int recNo);

private:
    void onNotice(TDataSource::Notice notice, TField* field);
    void reset();
    void buildShown();
    void reportLater(const QString& message) const;
    void arrivingChanged();
    void showArrivingRows();
    QVariant arrivingText(int row, int column) const;

    TFieldDataLink link_;
    QList<TColumn> columns_;
    QList<TColumn> shown_;
    std::vector<int> fieldIndex_;  // per shown column, -1 when the data set lacks the field
    int rows_ = 0;
    bool editing_ = false;
    mutable bool reportPending_ = false;

    // The rows of an answer shown while it arrives.
    std::shared_ptr<ArrivingRows> arriving_;
    std::shared_ptr<std::atomic<bool>> arrivingPosted_;  // a change is on its way to this thread
    std::vector<PacketField> arrivingFields_;
    std::vector<int> arrivingColumn_;  // per field of the data set, the arriving column or -1
    std::vector<int> arrivingShown_;   // per shown column, the arriving column or -1
    QTimer arrivingTimer_;             // paces the updates
    QElapsedTimer sinceArrivingUpdate_;
    mutable int cachedRow_ = -1;
    mutable std::vector<std::optional<QString>> cachedValues_;    // per field of the data set
    mutable std::vector<std::optional<QString>> cachedArriving_;  // per arriving column
};
