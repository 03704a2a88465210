/*
 * Builds the table that a dialog lists a record set in, as a model and a view made separately. The
 * model copies the texts when it is built, so later changes to the record set do not reach it. The
 * view does not own its model, which lives as long as the parent given to RecordSetModel.
 */
#include "RecordSetTable.h"

#include "ColumnFit.h"
#include "CurrentCellDelegate.h"

#include "TClientDataSet.h"

#include <QHeaderView>
#include <QStandardItemModel>
#include <QTableView>

QStandardItemModel* RecordSetModel(const TClientDataSet& dataSet, int leadingColumns,
                                   bool storedValueTips, QWidget* parent) {
    // Maps table columns to field indexes: with one leading column and only fields 0 and 2
    // visible, field 2 lands in column 2.
    QList<int> fields;
    QStringList labels;
    for (int i = 0; i < leadingColumns; ++i) labels << QString();
    for (int i = 0; i < dataSet.FieldCount(); ++i)
        if (dataSet.Fields(i).Visible()) {
            fields << i;
            labels << dataSet.Fields(i).DisplayLabel();
        }
    // A closed record set still gives its column titles, over no rows.
    const int rows = dataSet.Active() ? dataSet.RecordCount() : 0;
    auto* model = new QStandardItemModel(rows, leadingColumns + int(fields.size()), parent);
    model->setHorizontalHeaderLabels(labels);
    for (int row = 0; row < rows; ++row)
        for (int c = 0; c < fields.size(); ++c) {
            auto* item = new QStandardItem(dataSet.DisplayTextAt(row, fields[c]));
            item->setEditable(false);
            if (storedValueTips) {
                // A null value is treated as an empty one, and the tooltip then has no second
                // line.
                const QString stored = dataSet.ValueAt(row, fields[c]).value_or(QString());
                item->setToolTip(stored == item->text() || stored.isEmpty()
                                     ? item->text()
                                     : item->text() + u'\n' + stored);
            }
            model->setItem(row, leadingColumns + c, item);
        }
    return model;
}

QTableView* RecordSetView(QAbstractItemModel* model, bool wordWrap, QWidget* parent,
                          int measuredRows) {
    auto* view = new QTableView(parent);
    // Rows of one fixed height before the rows arrive: the header then keeps one span for all.
    view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    view->verticalHeader()->hide();
    view->setModel(model);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setItemDelegate(new CurrentCellDelegate(view));  // the current row and cell stand out
    KeepSelectionColoursWithoutFocus(view);
    view->horizontalHeader()->setStretchLastSection(true);
    view->setWordWrap(wordWrap);
    // Tab leaves the list; every column stays in sight, long texts elided.
    view->setTabKeyNavigation(false);
    // Limits how many rows are measured when columns are sized, so a long list does not cost a
    // pass over all its rows.
    view->horizontalHeader()->setResizeContentsPrecision(measuredRows);
    new ColumnFitter(view);
    return view;
}
