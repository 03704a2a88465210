/*
 * Serves a fixed number of rows to a view, holding one check byte per row and fetching texts
 * through the callback on each display request, without caching them. Column 0 is the check box,
 * so view column n maps to text and title n - 1. Single changes, Toggle included, pass through
 * setData, while SetAllChecked writes the states directly; both announce the change so that views
 * repaint.
 */
#include "CheckedRowsModel.h"

CheckedRowsModel::CheckedRowsModel(const QStringList& titles, int rows, TextOf text,
                                   QObject* parent)
    : QAbstractTableModel(parent),
      titles_(titles),
      text_(std::move(text)),
      checked_(size_t(std::max(rows, 0)), 0) {}

int CheckedRowsModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(checked_.size());
}

int CheckedRowsModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : 1 + int(titles_.size());
}

QVariant CheckedRowsModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    if (index.column() == 0)
        return role == Qt::CheckStateRole
                   ? QVariant(checked_[size_t(index.row())] ? Qt::Checked : Qt::Unchecked)
                   : QVariant();
    if (role != Qt::DisplayRole)
        return {};
    return text_(index.row(), index.column() - 1);
}

// Only a value equal to Qt::Checked ticks the row; a partial state counts as unticked. Returning
// false leaves the state untouched and emits nothing.
bool CheckedRowsModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!index.isValid() || index.column() != 0 || role != Qt::CheckStateRole ||
        index.row() >= rowCount())
        return false;
    checked_[size_t(index.row())] = value.toInt() == Qt::Checked ? 1 : 0;
    emit dataChanged(index, index, {Qt::CheckStateRole});
    return true;
}

// Section 0 has no title, and section 1 shows titles_[0].
QVariant CheckedRowsModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section <= 0 ||
        section > titles_.size())
        return {};
    return titles_[section - 1];
}

Qt::ItemFlags CheckedRowsModel::flags(const QModelIndex& index) const {
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (index.column() == 0)
        f |= Qt::ItemIsUserCheckable;
    return f;
}

void CheckedRowsModel::SetAllChecked(bool on) {
    std::fill(checked_.begin(), checked_.end(), on ? 1 : 0);
    // One signal covers the whole column, however many rows it has. Without rows there is no first
    // or last index to name.
    if (!checked_.empty())
        emit dataChanged(index(0, 0), index(rowCount() - 1, 0), {Qt::CheckStateRole});
}

void CheckedRowsModel::Toggle(int row) {
    if (row < 0 || row >= rowCount())
        return;
    setData(index(row, 0), checked_[size_t(row)] ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
}

std::vector<int> CheckedRowsModel::CheckedRows() const {
    std::vector<int> rows;
    for (size_t r = 0; r < checked_.size(); ++r)
        if (checked_[r])
            rows.push_back(int(r));
    return rows;
}
