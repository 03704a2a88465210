#include "TfrmProgramarMudanca.h"

#include "CsosnDefinition.h"
#include "RecordSetTable.h"
#include "TApplication.h"
#include "TComboBox.h"
#include "TEdit.h"
#include "TLabel.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTableView>
#include <QVBoxLayout>

TfrmProgramarMudanca::TfrmProgramarMudanca(const TClientDataSet& records, const QStringList& codes,
                                           QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("frmProgramarMudanca"));
    setWindowTitle(QStringLiteral("Programar mudança"));
    resize(760, 460);
    model_ = RecordSetModel(records, 1, false, this);
    for (int row = 0; row < model_->rowCount(); ++row) {
        auto* check = new QStandardItem;
        check->setCheckable(true);
        check->setCheckState(Qt::Unchecked);
        check->setEditable(false);
        model_->setItem(row, 0, check);
    }
    auto* view = RecordSetView(model_, false, this);
    view->setObjectName(QStringLiteral("lstProgramarMudanca"));
    // A click anywhere on a row ticks it.
    connect(view, &QAbstractItemView::clicked, this, [this](const QModelIndex& index) {
        if (index.column() == 0)
            return;  // the check box toggles itself
        QStandardItem* check = model_->item(index.row(), 0);
        check->setCheckState(check->checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
    });

    auto* layout = new QVBoxLayout(this);
    auto* marks = new QHBoxLayout;
    auto* all = new QPushButton(QStringLiteral("Marcar todos"), this);
    all->setObjectName(QStringLiteral("btnMarcarTodos"));
    auto* none = new QPushButton(QStringLiteral("Desmarcar todos"), this);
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

    auto* change = new QHBoxLayout;
    auto* dateLabel = new TLabel(this, QStringLiteral("lblDtNovaVigencia"),
                                 QStringLiteral("Nova vigência a partir de"));
    edtDtNovaVigencia = new TEdit(this, QStringLiteral("edtDtNovaVigencia"));
    edtDtNovaVigencia->SetEditMask(CsosnDefinition::kDateMask);
    edtDtNovaVigencia->setFixedWidth(90);
    auto* codeLabel =
        new TLabel(this, QStringLiteral("lblNovoCSOSN"), QStringLiteral("Novo CSOSN"));
    dcbNovoCSOSN = new TComboBox(this, QStringLiteral("dcbNovoCSOSN"));
    dcbNovoCSOSN->SetItems(codes);
    change->addWidget(dateLabel);
    change->addWidget(edtDtNovaVigencia);
    change->addSpacing(12);
    change->addWidget(codeLabel);
    change->addWidget(dcbNovoCSOSN, 1);
    layout->addLayout(change);

    auto* actions = new QHBoxLayout;
    actions->addStretch();
    auto* apply = new QPushButton(QStringLiteral("Aplicar"), this);
    apply->setObjectName(QStringLiteral("btnAplicar"));
    auto* close = new QPushButton(QStringLiteral("Fechar"), this);
    close->setObjectName(QStringLiteral("btnFechar"));
    for (QPushButton* b : {apply, close}) {
        b->setAutoDefault(false);
        actions->addWidget(b);
    }
    layout->addLayout(actions);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    // A refusal is the clerk's to read and correct: shown, the window stays as it was.
    connect(apply, &QPushButton::clicked, this, [this] {
        TApplication::dispatch([this] {
            if (OnAplicar)
                OnAplicar(checkedRows(), edtDtNovaVigencia->Text(), dcbNovoCSOSN->Text());
        });
    });
}

void TfrmProgramarMudanca::SetAllChecked(bool on) {
    for (int row = 0; row < model_->rowCount(); ++row)
        model_->item(row, 0)->setCheckState(on ? Qt::Checked : Qt::Unchecked);
}

std::vector<int> TfrmProgramarMudanca::checkedRows() const {
    std::vector<int> rows;
    for (int row = 0; row < model_->rowCount(); ++row)
        if (model_->item(row, 0)->checkState() == Qt::Checked)
            rows.push_back(row);
    return rows;
}
