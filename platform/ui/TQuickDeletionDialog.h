#pragma once

#include <QDialog>
#include <vector>

class QStandardItemModel;
class TClientDataSet;

// The quick-deletion choice: every row of a record set with a check box; OK returns the ticked
// rows in row order.
class TQuickDeletionDialog : public QDialog {
    Q_OBJECT
public:
    TQuickDeletionDialog(const QString& title, const TClientDataSet& dataSet, QWidget* parent);
    std::vector<int> checkedRows() const;

private:
    QStandardItemModel* model_;
};
