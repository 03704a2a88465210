#include "THistoryDialog.h"

#include "TClientDataSet.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTableView>
#include <QVBoxLayout>

THistoryDialog::THistoryDialog(const QString& title, const TClientDataSet& dataSet, QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("frmHistorico"));
    setWindowTitle(title);
    resize(900, 420);
    QList<int> fields;
    QStringList labels;
    for (int i = 0; i < dataSet.FieldCount(); ++i)
        if (dataSet.Fields(i).Visible()) {
            fields << i;
            labels << dataSet.Fields(i).DisplayLabel();
        }
    const int rows = dataSet.Active() ? dataSet.RecordCount() : 0;
    auto* model = new QStandardItemModel(rows, int(fields.size()), this);
    model->setHorizontalHeaderLabels(labels);
    for (int row = 0; row < rows; ++row)
        for (int c = 0; c < fields.size(); ++c) {
            auto* item = new QStandardItem(dataSet.DisplayTextAt(row, fields[c]));
            item->setEditable(false);
            item->setToolTip(item->text());
            model->setItem(row, c, item);
        }
    auto* grid = new QTableView(this);
    grid->setObjectName(QStringLiteral("dbgHistorico"));
    grid->setModel(model);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    grid->verticalHeader()->hide();
    grid->horizontalHeader()->setStretchLastSection(true);
    grid->resizeColumnsToContents();

    auto* layout = new QVBoxLayout(this);
    if (rows == 0) {
        auto* none = new QLabel(QStringLiteral("Nenhuma alteração registrada."), this);
        none->setObjectName(QStringLiteral("lblSemHistorico"));
        layout->addWidget(none);
    }
    layout->addWidget(grid);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    buttons->button(QDialogButtonBox::Close)->setText(QStringLiteral("Fechar"));
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}
