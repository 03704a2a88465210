#pragma once

#include <QDialog>

class TClientDataSet;

// The history of a record (frmHistorico): every row of a record set, each visible field a
// column under its display label, in a read-only grid (dbgHistorico), and a Fechar button.
class THistoryDialog : public QDialog {
    Q_OBJECT
public:
    THistoryDialog(const QString& title, const TClientDataSet& dataSet, QWidget* parent);
};
