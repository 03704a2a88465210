#pragma once

#include "ArrivingRows.h"
#include "DataPacket.h"
#include "THistoryLayout.h"

#include <QDialog>
#include <memory>

class QLabel;
class QStandardItemModel;
class QTableView;
class THistoryRowsModel;

// The history of a record (frmHistorico): the recorded changes in a read-only list
// (dbgHistorico: when, who, the operation, ... as the layout gives them), and below it the
// fields of the change under the cursor side by side (dbgAlteracoes: field, value before, value
// after), the changed ones in bold with "sim" in their own column, so that they read without
// colour too; every cell's tooltip holds its whole text. A Fechar button.
class THistoryDialog : public QDialog {
    Q_OBJECT
public:
    THistoryDialog(const QString& title, THistoryLayout layout, QWidget* parent);

    // Lists the rows of the history's answer while it arrives.
    void showArriving(std::shared_ptr<ArrivingRows> rows);
    // Lists the whole history.
    void setRows(DataPacket packet);

private:
    void showFieldsOf(int row);
    void rowsChanged();

    THistoryRowsModel* changes_;
    QTableView* list_;
    QStandardItemModel* fields_;
    QTableView* fieldList_;
    QLabel* none_;
};
