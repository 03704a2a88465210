#pragma once

class QAbstractItemModel;
class QStandardItemModel;
class QTableView;
class QWidget;
class TClientDataSet;

// The read-only table of a record set that a dialog lists: every row of the record set, one
// column per visible field under its display label, each cell the field's display text (not
// editable). The first leadingColumns columns are left empty, untitled, for the dialog's own
// use (check boxes). With storedValueTips, each cell's tooltip is its text and, when the field
// shows its stored value in another form, the stored value under it.
QStandardItemModel* RecordSetModel(const TClientDataSet& dataSet, int leadingColumns,
                                   bool storedValueTips, QWidget* parent);

// A grid on such a model (or another table model): whole rows selected, no row header, rows of a
// fixed height, texts wrapped or cut at the cell's end, the last column taking the width that is
// left, columns fitted to their contents.
// measuredRows: how many rows the columns are fitted to (-1: every row).
QTableView* RecordSetView(QAbstractItemModel* model, bool wordWrap, QWidget* parent,
                          int measuredRows = 1000);
