/*
 * Builds a tickable list from a record set's visible fields and leaves the tick state to the
 * model. The constructor picks a text source, live or copied, hands it to the model, and wires row
 * clicks and the two buttons to it. Queries and bulk changes go straight through to that model.
 */
#include "TCheckedRows.h"

#include "CheckedRowsModel.h"
#include "RecordSetTable.h"
#include "TClientDataSet.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>
#include <memory>

namespace {

constexpr int kMeasuredLiveRows = 100;

}  // namespace

TCheckedRows::TCheckedRows(const TClientDataSet& dataSet, const QString& listName, QWidget* parent,
                           bool readsLive)
    : QWidget(parent) {
    QStringList titles;
    std::vector<int> fields;
    for (int i = 0; i < dataSet.FieldCount(); ++i)
        if (dataSet.Fields(i).Visible()) {
            fields.push_back(i);
            titles << dataSet.Fields(i).DisplayLabel();
        }
    // A record set that isn't active gives an empty list that still has its column titles.
    const int rows = dataSet.Active() ? dataSet.RecordCount() : 0;
    CheckedRowsModel::TextOf text;
    if (readsLive) {
        // The column counts visible fields only: with fields 0 and 2 visible, column 1 reads field
        // 2.
        text = [&dataSet, fields](int row, int column) {
            return dataSet.DisplayTextAt(row, fields[size_t(column)]);
        };
    } else {
        // The shared pointer lets copies of the text function share one set of texts, which no
        // longer depends on the record set.
        auto texts = std::make_shared<std::vector<QStringList>>(size_t(rows));
        for (int row = 0; row < rows; ++row)
            for (int field : fields) (*texts)[size_t(row)] << dataSet.DisplayTextAt(row, field);
        text = [texts](int row, int column) { return (*texts)[size_t(row)].value(column); };
    }
    model_ = new CheckedRowsModel(titles, rows, std::move(text), this);
    // Read live, the columns are fitted to the first rows' texts (a page or so), not to 1,000.
    auto* view = RecordSetView(model_, false, this, readsLive ? kMeasuredLiveRows : 1000);
    view->setObjectName(listName);
    // Column 0 is skipped because a second toggle here would undo the check box's own.
    connect(view, &QAbstractItemView::clicked, this, [this](const QModelIndex& index) {
        if (index.column() == 0)
            return;  // the check box toggles itself
        model_->Toggle(index.row());
    });
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* marks = new QHBoxLayout;
    auto* all = new QPushButton(QStringLiteral("&Marcar todos"), this);
    all->setObjectName(QStringLiteral("btnMarcarTodos"));
    auto* none = new QPushButton(QStringLiteral("&Desmarcar todos"), this);
    none->setObjectName(QStringLiteral("btnDesmarcarTodos"));
    for (QPushButton* b : {all, none}) {
        // In a dialog, Qt makes push buttons auto-default, so Enter could otherwise press one and
        // change every tick.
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
    model_->SetAllChecked(on);
}

std::vector<int> TCheckedRows::checkedRows() const {
    return model_->CheckedRows();
}
