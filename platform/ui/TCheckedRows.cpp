#include "TCheckedRows.h"

#include "RecordSetTable.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTableView>
#include <QVBoxLayout>

TCheckedRows::TCheckedRows(const TClientDataSet& dataSet, const QString& listName, QWidget* parent)
    : QWidget(parent) {
    model_ = RecordSetModel(dataSet, 1, false, this);
    for (int row = 0; row < model_->rowCount(); ++row) {
        auto* check = new QStandardItem;
        check->setCheckable(true);
        check->setCheckState(Qt::Unchecked);
        check->setEditable(false);
        model_->setItem(row, 0, check);
    }
    auto* view = RecordSetView(model_, false, this);
    view->setObjectName(listName);
    connect(view, &QAbstractItemView::clicked, this, [this](const QModelIndex& index) {
        if (index.column() == 0)
            return;  // the check box toggles itself
        QStandardItem* check = model_->item(index.row(), 0);
        check->setCheckState(check->checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
    });
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* marks = new QHBoxLayout;
    auto* all = new QPushButton(QStringLiteral("&Marcar todos"), this);
    all->setObjectName(QStringLiteral("btnMarcarTodos"));
    auto* none = new QPushButton(QStringLiteral("&Desmarcar todos"), this);
    none->setObjectName(QStringLiteral("btnDesmarcarTodos"));
    for (QPushButton* b : {all, none}) {
        b->setAutoDefault(false);
        marks->addWidget(b);
    }
    marks->addStretch();
    connect(all, &QPushButton::clicked, this, [this] { SetAllChecked(true); });
    connect(none, &QPushButton::clicked, this, [this] { SetAllChecked(false); });
    layout->addLayout(marks);
    layout->addWidget(view);
}

void TCheckedRows::SetAllChecked(bool on) {
    for (int row = 0; row < model_->rowCount(); ++row)
        model_->item(row, 0)->setCheckState(on ? Qt::Checked : Qt::Unchecked);
}

std::vector<int> TCheckedRows::checkedRows() const {
    std::vector<int> rows;
    for (int row = 0; row < model_->rowCount(); ++row)
        if (model_->item(row, 0)->checkState() == Qt::Checked)
            rows.push_back(row);
    return rows;
}
