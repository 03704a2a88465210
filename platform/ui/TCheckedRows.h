#pragma once

#include <QWidget>
#include <vector>

class CheckedRowsModel;
class TClientDataSet;

// Every row of a record set (its visible fields' display texts) with a check box, under
// "&Marcar todos" (btnMarcarTodos) and "&Desmarcar todos" (btnDesmarcarTodos); a click anywhere
// on a row ticks it. What a choice of many records shows: the quick deletion, a scheduled change.
// With readsLive the texts are read from the record set as the list shows them, so a list of
// 100,000 records opens at once; the record set must then stay as it is while the list is open
// (a modal choice over a record set of its own). Otherwise they are taken when the list is built
// (a window that stays open while its record set may be loaded again).
class TCheckedRows : public QWidget {
public:
    TCheckedRows(const TClientDataSet& dataSet, const QString& listName, QWidget* parent,
                 bool readsLive = false);
    // The ticked rows, in row order.
    std::vector<int> checkedRows() const;
    void SetAllChecked(bool on);

private:
    CheckedRowsModel* model_;
};
