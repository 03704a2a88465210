#pragma once

#include "ArrivingRows.h"
#include "DataPacket.h"
#include "THistoryLayout.h"

#include <QAbstractTableModel>
#include <atomic>
#include <memory>
#include <optional>

// The history dialog's list: one row per recorded change, the layout's texts under its titles,
// made only for the rows a view asks for, so that a long history shows at once. Its rows come
// from an answer while it arrives (they grow as the answer's rows are published), then from the
// whole packet.
class THistoryRowsModel : public QAbstractTableModel {
    Q_OBJECT
public:
    THistoryRowsModel(THistoryLayout layout, QObject* parent);
    ~THistoryRowsModel() override;

    // Lists the rows of an answer as they arrive, until setRows.
    void showArriving(std::shared_ptr<ArrivingRows> rows);
    // Lists the whole history; the arriving rows are let go.
    void setRows(DataPacket packet);
    bool arriving() const { return arriving_ != nullptr; }

    // The recorded change of a row; nothing for a row that is not there.
    std::optional<THistoryRow> row(int row) const;
    const THistoryLayout& layout() const { return layout_; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    void stopArriving();
    void arrivingChanged();  // on this object's thread

    THistoryLayout layout_;
    DataPacket packet_;
    std::shared_ptr<ArrivingRows> arriving_;
    std::vector<PacketField> arrivingFields_;
    int shown_ = 0;  // rows announced to views
    std::shared_ptr<std::atomic<bool>> posted_ = std::make_shared<std::atomic<bool>>(false);
    // The texts of the row asked for last (a view asks for each column of a row in turn).
    mutable int cachedRow_ = -1;
    mutable QStringList cachedTexts_;
};
