#pragma once

#include "TColumn.h"
#include "TFieldDataLink.h"

#include <QAbstractTableModel>
#include <QList>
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

    TFieldDataLink link_;
    QList<TColumn> columns_;
    QList<TColumn> shown_;
    std::vector<int> fieldIndex_;  // per shown column, -1 when the data set lacks the field
    int rows_ = 0;
    bool editing_ = false;
    mutable bool reportPending_ = false;
};
