/*
 * Lays out a record set once, in the constructor, as a model with a grid over it, and adds a
 * button that closes the dialog.
 */
#include "THistoryDialog.h"

#include "RecordSetTable.h"

#include <QDialogButtonBox>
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
    auto* model = RecordSetModel(dataSet, 0, true, this);
    auto* grid = RecordSetView(model, true, this);
    grid->setObjectName(QStringLiteral("dbgHistorico"));
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);

    auto* layout = new QVBoxLayout(this);
    // With zero rows the label goes into the layout first and so stands above the grid, which is
    // added either way.
    if (model->rowCount() == 0) {
        auto* none = new QLabel(QStringLiteral("Nenhuma alteração registrada."), this);
        none->setObjectName(QStringLiteral("lblSemHistorico"));
        layout->addWidget(none);
    }
    layout->addWidget(grid);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    buttons->button(QDialogButtonBox::Close)->setText(QStringLiteral("Fechar"));
    layout->addWidget(buttons);
    // The Close button has the reject role, so pressing it emits rejected and the dialog ends with
    // the result Rejected.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}
