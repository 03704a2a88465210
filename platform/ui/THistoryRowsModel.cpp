/*
 * Serves the history to a table view from one of two sources: a shared ArrivingRows while one is
 * set, otherwise a whole DataPacket. shown_ is the row count the views have been told, and it
 * changes only between matching begin and end calls. Each publication leads to a queued
 * arrivingChanged, which compares the source's count with shown_; row() reads the active source,
 * and data() turns its values into the layout's texts.
 */
#include "THistoryRowsModel.h"

#include <QMetaObject>
#include <QPointer>

THistoryRowsModel::THistoryRowsModel(THistoryLayout layout, QObject* parent)
    : QAbstractTableModel(parent), layout_(std::move(layout)) {}

THistoryRowsModel::~THistoryRowsModel() {
    stopArriving();
}

void THistoryRowsModel::showArriving(std::shared_ptr<ArrivingRows> rows) {
    beginResetModel();
    stopArriving();
    packet_ = DataPacket();
    arriving_ = std::move(rows);
    shown_ = 0;
    cachedRow_ = -1;
    endResetModel();
    // The decoder publishes on its own thread: the change comes here as one queued call at a
    // time, however many batches are published meanwhile.
    QPointer<THistoryRowsModel> self(this);
    // Shared ownership, because a callback may still hold the flag after the model is gone.
    std::shared_ptr<std::atomic<bool>> posted = posted_;
    arriving_->setOnChange([self, posted] {
        if (posted->exchange(true))
            return;
        QMetaObject::invokeMethod(
            self.data(),
            [self, posted] {
                // Lowered before the count is read, so a batch published during arrivingChanged
                // posts another call instead of being missed.
                posted->store(false);
                if (self)
                    self->arrivingChanged();
            },
            Qt::QueuedConnection);
    });
    // Picks up rows published before the callback was set, which would trigger no call.
    arrivingChanged();
}

void THistoryRowsModel::stopArriving() {
    // The rows may live on with another owner, so the callback is taken off before the pointer is
    // dropped.
    if (arriving_)
        arriving_->setOnChange({});
    arriving_.reset();
    arrivingFields_.clear();
}

void THistoryRowsModel::arrivingChanged() {
    // A call queued earlier can still run after setRows has let the arriving rows go.
    if (!arriving_)
        return;
    if (arrivingFields_.empty())
        arrivingFields_ = arriving_->fields();
    const int now = int(arriving_->rowCount());
    if (now < shown_) {  // the call started over
        beginResetModel();
        shown_ = now;
        cachedRow_ = -1;
        endResetModel();
    } else if (now > shown_) {
        // With 100 rows shown and 250 published, rows 100 to 249 are announced; the earlier ones
        // keep their numbers, so the cached row stays valid.
        beginInsertRows({}, shown_, now - 1);
        shown_ = now;
        endInsertRows();
    }
}

void THistoryRowsModel::setRows(DataPacket packet) {
    beginResetModel();
    stopArriving();
    packet_ = std::move(packet);
    shown_ = int(packet_.rowCount());
    cachedRow_ = -1;
    endResetModel();
}

std::optional<THistoryRow> THistoryRowsModel::row(int row) const {
    if (row < 0 || row >= shown_)
        return std::nullopt;
    if (arriving_) {
        std::vector<std::optional<QString>> values = arriving_->row(size_t(row));
        if (values.empty())
            return std::nullopt;
        // The result points at arrivingFields_ instead of copying it, so it must be used before
        // showArriving or setRows clears that list.
        return THistoryRow(arrivingFields_, std::move(values));
    }
    std::vector<std::optional<QString>> values;
    values.reserve(size_t(packet_.fieldCount()));
    for (int c = 0; c < packet_.fieldCount(); ++c)
        values.push_back(packet_.isNull(size_t(row), c)
                             ? std::nullopt
                             : std::optional<QString>(packet_.text(size_t(row), c)));
    return THistoryRow(packet_.fields(), std::move(values));
}

int THistoryRowsModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : shown_;
}

int THistoryRowsModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(layout_.titles.size());
}

QVariant THistoryRowsModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::ToolTipRole))
        return {};
    // Painting five columns of one row runs the layout's texts once. A row that cannot be read
    // leaves the cache as it was.
    if (cachedRow_ != index.row()) {
        const std::optional<THistoryRow> change = row(index.row());
        if (!change)
            return {};
        cachedTexts_ = layout_.texts(*change);
        cachedRow_ = index.row();
    }
    // The tooltip gives the whole text of a cell that the column's width cuts.
    return index.column() < cachedTexts_.size() ? cachedTexts_[index.column()] : QString();
}

QVariant THistoryRowsModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 &&
        section < layout_.titles.size())
        return layout_.titles[section];
    return QAbstractTableModel::headerData(section, orientation, role);
}
