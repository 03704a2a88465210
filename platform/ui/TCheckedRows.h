#pragma once

#include <QWidget>
#include <vector>

class QStandardItemModel;
class TClientDataSet;

// Every row of a record set (its visible fields' display texts) with a check box, under
// "&Marcar todos" (btnMarcarTodos) and "&Desmarcar todos" (btnDesmarcarTodos); a click anywhere
// on a row ticks it. What a choice of many records shows: the quick deletion, a scheduled change.
class TCheckedRows : public QWidget {
public:
    TCheckedRows(const TClientDataSet& dataSet, const QString& listName, QWidget* parent);
    // The ticked rows, in row order.
    std::vector<int> checkedRows() const;
    void SetAllChecked(bool on);

private:
    QStandardItemModel* model_;
};
