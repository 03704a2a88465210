/*
 * Wraps a TCheckedRows list in a window and passes both public calls straight to it, so the ticks
 * live in the list and not here. The layout makes the list a child of the dialog, so checkedRows()
 * must be read before the dialog is destroyed.
 */
#include "TQuickDeletionDialog.h"

#include "TCheckedRows.h"

#include <QDialogButtonBox>
#include <QPushButton>
#include <QVBoxLayout>

TQuickDeletionDialog::TQuickDeletionDialog(const QString& title, const TClientDataSet& dataSet,
                                           QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("dlgExcRap"));
    setWindowTitle(title);
    resize(640, 420);
    // A modal choice: the record set stays as it is while the list reads its texts.
    rows_ = new TCheckedRows(dataSet, QStringLiteral("lstExcRap"), this, true);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(rows_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    // A new text leaves a button's role unchanged: "Excluir" still emits accepted and "Cancelar"
    // rejected.
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("Excluir"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Cancelar"));
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

void TQuickDeletionDialog::SetAllChecked(bool on) {
    rows_->SetAllChecked(on);
}

std::vector<int> TQuickDeletionDialog::checkedRows() const {
    return rows_->checkedRows();
}
