#pragma once

#include <QDialog>
#include <vector>

class TCheckedRows;
class TClientDataSet;

// The quick-deletion choice: every row of a record set (its visible fields' display texts) with
// a check box; "Marcar todos" (btnMarcarTodos) ticks every row, "Desmarcar todos"
// (btnDesmarcarTodos) none; OK returns the ticked rows in row order. The texts are read from
// the record set as the list shows them: it must stay as it is while the dialog is open.
class TQuickDeletionDialog : public QDialog {
    Q_OBJECT
public:
    TQuickDeletionDialog(const QString& title, const TClientDataSet& dataSet, QWidget* parent);
    std::vector<int> checkedRows() const;
    void SetAllChecked(bool on);

private:
    TCheckedRows* rows_;
};
