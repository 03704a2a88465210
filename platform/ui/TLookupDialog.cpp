#include "TLookupDialog.h"

#include "TClientDataSet.h"
#include "TDBGridModel.h"
#include "TDataSource.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTableView>
#include <QTreeView>
#include <QVBoxLayout>

namespace {
constexpr int kRowRole = Qt::UserRole + 1;

// The rows nested by their level: a row hangs under the nearest row above it of a lower level.
QStandardItemModel* treeModel(const TLookupRequest& request, QObject* parent) {
    const TClientDataSet& ds = *request.dataSet;
    const TField* level = ds.FindField(request.levelField);
    const TField* code = ds.FindField(request.codeField);
    const TField* name = ds.FindField(request.nameField);
    auto* model = new QStandardItemModel(parent);
    model->setHorizontalHeaderLabels({code ? code->DisplayLabel() : QStringLiteral("Código"),
                                      name ? name->DisplayLabel() : QStringLiteral("Nome")});
    QList<QPair<int, QStandardItem*>> stack;  // (level, item) of the open ancestors
    for (int row = 0; row < ds.RecordCount(); ++row) {
        const int lv = level ? ds.DisplayTextAt(row, level->Index()).trimmed().toInt() : 0;
        auto* codeItem = new QStandardItem(code ? ds.DisplayTextAt(row, code->Index()) : QString());
        auto* nameItem = new QStandardItem(name ? ds.DisplayTextAt(row, name->Index()) : QString());
        codeItem->setData(row, kRowRole);
        nameItem->setData(row, kRowRole);
        codeItem->setEditable(false);
        nameItem->setEditable(false);
        while (!stack.isEmpty() && stack.last().first >= lv) stack.removeLast();
        if (stack.isEmpty())
            model->appendRow({codeItem, nameItem});
        else
            stack.last().second->appendRow({codeItem, nameItem});
        stack.append({lv, codeItem});
    }
    return model;
}
}  // namespace

TLookupDialog::TLookupDialog(const TLookupRequest& request, QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("dlgPesquisa"));
    setWindowTitle(request.title);
    resize(560, 380);
    auto* layout = new QVBoxLayout(this);
    tree_ = request.tree;
    if (tree_) {
        auto* view = new QTreeView(this);
        view->setModel(treeModel(request, view));
        view->setUniformRowHeights(true);
        view->expandAll();
        view->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
        if (view->model()->rowCount() > 0)
            view->setCurrentIndex(view->model()->index(0, 0));
        view_ = view;
    } else {
        auto* view = new QTableView(this);
        auto* model = new TDBGridModel(view);
        source_ = std::make_unique<TDataSource>();
        source_->SetDataSet(const_cast<TClientDataSet*>(request.dataSet));
        model->SetDataSource(source_.get());
        model_ = model;
        view->setModel(model);
        view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
        view->verticalHeader()->hide();
        view->setSelectionBehavior(QAbstractItemView::SelectRows);
        view->setSelectionMode(QAbstractItemView::SingleSelection);
        view->setEditTriggers(QAbstractItemView::NoEditTriggers);
        view->horizontalHeader()->setStretchLastSection(true);
        view->setCurrentIndex(model->index(0, 0));
        view_ = view;
    }
    view_->setObjectName(QStringLiteral("lstPesquisa"));
    layout->addWidget(view_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Cancelar"));
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(view_, &QAbstractItemView::doubleClicked, this, &QDialog::accept);
    view_->setFocus();
}

TLookupDialog::~TLookupDialog() {
    // The model goes with the view after this body; it must not listen to a dead data source.
    if (model_)
        model_->SetDataSource(nullptr);
}

std::optional<int> TLookupDialog::chosenRow() const {
    const QModelIndex current = view_->currentIndex();
    if (!current.isValid())
        return std::nullopt;
    if (tree_)
        return current.data(kRowRole).toInt();
    return current.row();
}
