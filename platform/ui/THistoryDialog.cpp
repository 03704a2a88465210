/*
 * Shows the recorded changes in an upper list and the fields of the current one in a lower table.
 * Rows enter through showArriving or setRows, which hand them to the list's model. The model's
 * insert and reset signals reach rowsChanged, which gives the cursor a row if it has none, and
 * each move of the cursor to another row makes showFieldsOf refill the lower table.
 */
#include "THistoryDialog.h"

#include "RecordSetTable.h"
#include "THistoryRowsModel.h"

#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QSplitter>
#include <QStandardItemModel>
#include <QTableView>
#include <QVBoxLayout>

namespace {

// Column numbers of the field table. The texts listed in showFieldsOf must keep this order;
// kFieldColumns is their count.
enum FieldColumn { kLabel, kBefore, kAfter, kChanged, kFieldColumns };

}  // namespace

THistoryDialog::THistoryDialog(const QString& title, THistoryLayout layout, QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("frmHistorico"));
    setWindowTitle(title);

    changes_ = new THistoryRowsModel(std::move(layout), this);
    list_ = RecordSetView(changes_, false, this);
    list_->setObjectName(QStringLiteral("dbgHistorico"));
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setTextElideMode(Qt::ElideRight);

    fields_ = new QStandardItemModel(0, kFieldColumns, this);
    fields_->setHorizontalHeaderLabels({QStringLiteral("Campo"), QStringLiteral("Antes"),
                                        QStringLiteral("Depois"), QStringLiteral("Alterado")});
    fieldList_ = new QTableView(this);
    fieldList_->setObjectName(QStringLiteral("dbgAlteracoes"));
    fieldList_->setModel(fields_);
    fieldList_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    fieldList_->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Tab leaves the table for the next control instead of stepping from cell to cell.
    fieldList_->setTabKeyNavigation(false);
    fieldList_->verticalHeader()->hide();
    // Long values wrap inside their column (the rows grow), so nothing is cut at any width.
    fieldList_->setWordWrap(true);
    fieldList_->verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    QHeaderView* header = fieldList_->horizontalHeader();
    header->setSectionResizeMode(kLabel, QHeaderView::ResizeToContents);
    header->setSectionResizeMode(kBefore, QHeaderView::Stretch);
    header->setSectionResizeMode(kAfter, QHeaderView::Stretch);
    header->setSectionResizeMode(kChanged, QHeaderView::ResizeToContents);

    none_ = new QLabel(QStringLiteral("Nenhuma alteração registrada."), this);
    none_->setObjectName(QStringLiteral("lblSemHistorico"));
    none_->hide();

    auto* split = new QSplitter(Qt::Vertical, this);
    split->addWidget(list_);
    split->addWidget(fieldList_);
    split->setChildrenCollapsible(false);
    auto* layoutBox = new QVBoxLayout(this);
    layoutBox->addWidget(none_);
    layoutBox->addWidget(split, 1);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    buttons->button(QDialogButtonBox::Close)->setText(QStringLiteral("Fechar"));
    layoutBox->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    // A view gets a new selection model with each setModel, so this connection has to come after
    // the list has its model and would be lost if the model were replaced. Without a current row,
    // row() is -1 and the field table is just emptied.
    connect(list_->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) { showFieldsOf(current.row()); });
    connect(changes_, &QAbstractItemModel::rowsInserted, this, &THistoryDialog::rowsChanged);
    connect(changes_, &QAbstractItemModel::modelReset, this, &THistoryDialog::rowsChanged);

    // Within the screen it opens on, down to 1024×768.
    QSize size(1000, 620);
    // With 1024×768 wholly available, 95 % is 973×730 and the dialog opens at 973×620. Without a
    // screen it stays at 1000×620.
    if (const QScreen* screen = parent ? parent->screen() : QGuiApplication::primaryScreen())
        size = size.boundedTo(screen->availableGeometry().size() * 0.95);
    resize(size);
}

void THistoryDialog::showArriving(std::shared_ptr<ArrivingRows> rows) {
    changes_->showArriving(std::move(rows));
}

void THistoryDialog::setRows(DataPacket packet) {
    // Read before the reset below, which drops the current index. With the cursor on row 7 and
    // only 5 rows in the packet, min(7, 4) puts it on row 4.
    const int current = list_->currentIndex().isValid() ? list_->currentIndex().row() : 0;
    changes_->setRows(std::move(packet));
    // The notice is decided only here: no rows yet while an answer arrives does not mean an empty
    // history.
    none_->setVisible(changes_->rowCount() == 0);
    if (changes_->rowCount() > 0)
        list_->setCurrentIndex(changes_->index(std::min(current, changes_->rowCount() - 1), 0));
}

// The first change is under the cursor as soon as there is one.
void THistoryDialog::rowsChanged() {
    // A cursor already placed stays put as rows are added. The fields of an emptied list are
    // cleared here because a selection model's reset emits no currentRowChanged.
    if (changes_->rowCount() > 0 && !list_->currentIndex().isValid())
        list_->setCurrentIndex(changes_->index(0, 0));
    else if (changes_->rowCount() == 0)
        fields_->setRowCount(0);
}

void THistoryDialog::showFieldsOf(int row) {
    // Setting the row count to 0 keeps the header labels, which clear() would remove as well.
    fields_->setRowCount(0);
    const std::optional<THistoryRow> change = changes_->row(row);
    if (!change || !changes_->layout().fields)
        return;
    for (const THistoryField& field : changes_->layout().fields(*change)) {
        QList<QStandardItem*> items;
        for (const QString& text : {field.label, field.before, field.after,
                                    field.changed ? QStringLiteral("sim") : QString()}) {
            auto* item = new QStandardItem(text);
            item->setEditable(false);
            item->setToolTip(text);
            if (field.changed) {
                QFont bold = item->font();
                bold.setBold(true);
                item->setFont(bold);
                item->setBackground(QColor(255, 243, 176));
                // Fixed together with the pale background, so that the light text of a dark theme
                // never lands on it.
                item->setForeground(QColor(Qt::black));
            }
            items << item;
        }
        fields_->appendRow(items);
    }
}
