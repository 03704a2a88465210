/*
 * Shows a record set as a searchable list and reports the row picked. The constructor puts a model
 * of the rows, either a tree nested by level or a grid model on a data source, behind one
 * SearchFilter that the view displays. Typing reaches searchChanged, which narrows the filter and
 * then picks a new current row. chosenRow takes the view's current index back through the filter
 * to a row of the record set, so view rows and record rows must not be mixed up.
 */
#include "TLookupDialog.h"

#include "TClientDataSet.h"
#include "TDBGridModel.h"
#include "TDataSource.h"
#include "TextSearch.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QStandardItemModel>
#include <QTableView>
#include <QTreeView>
#include <QVBoxLayout>

namespace {
constexpr int kRowRole = Qt::UserRole + 1;

// The fields a list shows: the visible ones (in a tree not its level, which the nesting
// shows); a tree without any shows its code and name.
QList<const TField*> listedFields(const TLookupRequest& request) {
    const TClientDataSet& ds = *request.dataSet;
    // Null for a table or an unknown level field; the comparison below then leaves no field out.
    const TField* level = request.tree ? ds.FindField(request.levelField) : nullptr;
    QList<const TField*> fields;
    for (int i = 0; i < ds.FieldCount(); ++i)
        if (ds.Fields(i).Visible() && &ds.Fields(i) != level)
            fields << &ds.Fields(i);
    // Names that FindField does not know are skipped, so the list can still end up empty.
    if (fields.isEmpty() && request.tree)
        for (const QString& name : {request.codeField, request.nameField})
            if (const TField* f = ds.FindField(name))
                fields << f;
    return fields;
}

// The rows nested by their level: a row hangs under the nearest row above it of a lower level.
QStandardItemModel* treeModel(const TLookupRequest& request, QObject* parent) {
    const TClientDataSet& ds = *request.dataSet;
    const TField* level = ds.FindField(request.levelField);
    const QList<const TField*> fields = listedFields(request);
    auto* model = new QStandardItemModel(parent);
    QStringList titles;
    for (const TField* f : fields) titles << f->DisplayLabel();
    model->setHorizontalHeaderLabels(titles);
    // Levels on the stack rise strictly from bottom to top. For rows of levels 1, 2, 3, 2 the
    // fourth row removes the 3 and the first 2, finds level 1 on top and becomes its second child.
    QList<QPair<int, QStandardItem*>> stack;  // (level, item) of the open ancestors
    for (int row = 0; row < ds.RecordCount(); ++row) {
        // Text that is no number gives 0, as toInt does on failure. Without a level field each row
        // has level 0, removes the row before it from the stack and lands at the top, so the tree
        // is flat.
        const int lv = level ? ds.DisplayTextAt(row, level->Index()).trimmed().toInt() : 0;
        QList<QStandardItem*> items;
        for (const TField* f : fields) {
            // Display texts: a tree code through its mask ("1", "1.01", "1.01.001").
            auto* item = new QStandardItem(ds.DisplayTextAt(row, f->Index()));
            // Stored in each column's item, so chosenRow finds it whichever column is current.
            item->setData(row, kRowRole);
            item->setEditable(false);
            items << item;
        }
        // Without fields there is no first item to put on the stack below.
        if (items.isEmpty())
            continue;
        while (!stack.isEmpty() && stack.last().first >= lv) stack.removeLast();
        if (stack.isEmpty())
            model->appendRow(items);
        else
            stack.last().second->appendRow(items);
        // Children hang under the first column's item because QTreeView shows only the children of
        // column 0.
        stack.append({lv, items.first()});
    }
    return model;
}

// Keeps the rows whose text in any column contains the folded search text.
class SearchFilter : public QSortFilterProxyModel {
public:
    using QSortFilterProxyModel::QSortFilterProxyModel;
    // Folds the search text once here, so the row test can reuse it; invalidateFilter then makes
    // the proxy test the rows again.
    void setNeedle(const QString& text) {
        needle_ = FoldForSearch(text.trimmed());
        invalidateFilter();
    }

protected:
    // One matching column is enough. A tree row that fails here can still be shown, as recursive
    // filtering keeps it when a descendant matches.
    bool filterAcceptsRow(int row, const QModelIndex& parent) const override {
        if (needle_.isEmpty())
            return true;
        const QAbstractItemModel* model = sourceModel();
        for (int column = 0; column < model->columnCount(parent); ++column)
            if (ContainsFolded(model->index(row, column, parent).data().toString(), needle_))
                return true;
        return false;
    }

private:
    QString needle_;
};
}  // namespace

TLookupDialog::TLookupDialog(const TLookupRequest& request, QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("dlgPesquisa"));
    setWindowTitle(request.title);
    resize(600, 400);
    auto* layout = new QVBoxLayout(this);
    search_ = new QLineEdit(this);
    search_->setObjectName(QStringLiteral("edtPesquisa"));
    search_->setPlaceholderText(QStringLiteral("Pesquisar por código ou nome"));
    search_->setClearButtonEnabled(true);
    layout->addWidget(search_);

    auto* filter = new SearchFilter(this);
    filter_ = filter;
    tree_ = request.tree;
    if (tree_) {
        auto* view = new QTreeView(this);
        filter->setRecursiveFilteringEnabled(true);  // the ancestors of a match stay
        filter->setSourceModel(treeModel(request, view));
        view->setModel(filter);
        view->setUniformRowHeights(true);
        view->setWordWrap(false);
        // Expanded before the columns are measured, as resizeColumnToContents cannot take account
        // of rows hidden under a collapsed parent.
        view->expandAll();
        for (int c = 0; c < filter->columnCount(); ++c) view->resizeColumnToContents(c);
        view_ = view;
    } else {
        auto* view = new QTableView(this);
        auto* model = new TDBGridModel(view);
        source_ = std::make_unique<TDataSource>();
        source_->SetDataSet(const_cast<TClientDataSet*>(request.dataSet));
        model->SetDataSource(source_.get());
        model_ = model;
        filter->setSourceModel(model);
        view->setModel(filter);
        view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
        view->verticalHeader()->hide();
        view->setSelectionBehavior(QAbstractItemView::SelectRows);
        view->setSelectionMode(QAbstractItemView::SingleSelection);
        // A double click chooses the row, so it must not open a cell editor.
        view->setEditTriggers(QAbstractItemView::NoEditTriggers);
        view->setWordWrap(false);
        view->resizeColumnsToContents();
        view->horizontalHeader()->setStretchLastSection(true);
        view_ = view;
    }
    view_->setObjectName(QStringLiteral("lstPesquisa"));
    // An empty list gets no current index, and chosenRow then returns nothing even after OK.
    if (filter->rowCount() > 0)
        view_->setCurrentIndex(filter->index(0, 0));
    layout->addWidget(view_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    // Lets Enter in the search box accept the dialog.
    buttons->button(QDialogButtonBox::Ok)->setDefault(true);
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Cancelar"));
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(view_, &QAbstractItemView::doubleClicked, this, &QDialog::accept);
    connect(search_, &QLineEdit::textChanged, this, &TLookupDialog::searchChanged);
    // The search box has the focus and so receives the arrow keys; the filter catches them there.
    search_->installEventFilter(this);
    search_->setFocus();
}

TLookupDialog::~TLookupDialog() {
    // The model goes with the view after this body; it must not listen to a dead data source.
    if (model_)
        model_->SetDataSource(nullptr);
}

void TLookupDialog::searchChanged(const QString& text) {
    // The filter comes first, since the steps below work on the rows it leaves.
    static_cast<SearchFilter*>(filter_)->setNeedle(text);
    // Rows that return to the filter come back collapsed, and the indexBelow walk further down
    // visits only rows under expanded parents.
    if (tree_)
        static_cast<QTreeView*>(view_)->expandAll();
    // The first row that matches is current: Enter picks it. In a tree the first match, not
    // the ancestor above it.
    QModelIndex first = filter_->rowCount() > 0 ? filter_->index(0, 0) : QModelIndex();
    const QString needle = FoldForSearch(text.trimmed());
    if (tree_ && !needle.isEmpty()) {
        // Walks the rows from top to bottom as displayed. If "Ativo" is shown only because its
        // child "Caixa" matches "caixa", the walk starts at "Ativo", finds no hit and stops at
        // "Caixa".
        for (QModelIndex at = first; at.isValid();
             at = static_cast<QTreeView*>(view_)->indexBelow(at)) {
            bool hit = false;
            for (int c = 0; c < filter_->columnCount() && !hit; ++c)
                hit = ContainsFolded(at.siblingAtColumn(c).data().toString(), needle);
            if (hit) {
                first = at;
                break;
            }
        }
    }
    // With no row left the index is invalid, so there is nothing to choose.
    view_->setCurrentIndex(first);
}

bool TLookupDialog::eventFilter(QObject* watched, QEvent* event) {
    if (watched == search_ && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        switch (key->key()) {
            case Qt::Key_Up:
            case Qt::Key_Down:
            case Qt::Key_PageUp:
            case Qt::Key_PageDown:
                QApplication::sendEvent(view_, key);  // the list moves, the typing stays
                // Consumed here, so the line edit does not handle the same key too.
                return true;
            default:
                break;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// Does not tell whether the dialog was accepted: after a cancel it still returns the current row,
// so the caller has to check the dialog's result first.
std::optional<int> TLookupDialog::chosenRow() const {
    const QModelIndex current = view_->currentIndex();
    if (!current.isValid())
        return std::nullopt;
    // View rows count only what passes the filter: if just records 3 and 7 of a table match, view
    // row 1 maps to source row 7.
    const QModelIndex source = filter_->mapToSource(current);
    // In a tree the source row counts only within its parent, so the stored record number is used.
    // The table relies on its model having one row per record, in record order.
    if (tree_)
        return source.data(kRowRole).toInt();
    return source.row();
}
