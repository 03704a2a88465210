#pragma once

#include <QAbstractTableModel>
#include <QStringList>
#include <functional>
#include <vector>

// Rows with a check box in column 0 and their texts in the columns after it, read only when a
// view asks for them (a cell the view paints, a column it measures), never all at once: a list
// of 100,000 rows opens as fast as one of 100. The check states are kept here.
class CheckedRowsModel : public QAbstractTableModel {
public:
    using TextOf = std::function<QString(int row, int column)>;  // column: 0 is the first text
    CheckedRowsModel(const QStringList& titles, int rows, TextOf text, QObject* parent);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    void SetAllChecked(bool on);
    void Toggle(int row);
    std::vector<int> CheckedRows() const;  // in row order

private:
    QStringList titles_;
    TextOf text_;
    std::vector<char> checked_;
};
