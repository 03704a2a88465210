#include "TDBSortGrid.h"

#include "ColumnFit.h"
#include "CurrentCellDelegate.h"

#include "TApplication.h"
#include "TClientDataSet.h"
#include "TDBGridModel.h"

#include <QFontMetrics>
#include <QHeaderView>
#include <QHelpEvent>
#include <QStyle>
#include <QToolTip>
#include <algorithm>

TDBSortGrid::TDBSortGrid(QWidget* parent, const QString& name)
    : QTableView(parent), TControl(this), model_(new TDBGridModel(this)) {
    setObjectName(name);
    setFocusPolicy(Qt::StrongFocus);
    setModel(model_);
    // Fixed row height and no sizing to contents: the cost does not grow with the records.
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    verticalHeader()->hide();
    horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    horizontalHeader()->setSectionsClickable(true);
    horizontalHeader()->setHighlightSections(false);
    setWordWrap(false);
    // Tab leaves the grid for the next control instead of walking its cells.
    setTabKeyNavigation(false);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);  // the whole current row shows
    setItemDelegate(new CurrentCellDelegate(this));
    KeepSelectionColoursWithoutFocus(this);
    setShowGrid(true);
    horizontalHeader()->setSortIndicatorShown(true);
    horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    horizontalHeader()->setSectionsMovable(true);
    connect(horizontalHeader(), &QHeaderView::sectionResized, this, &TDBSortGrid::sectionResized);
    connect(horizontalHeader(), &QHeaderView::sectionMoved, this, &TDBSortGrid::sectionMoved);
    connect(horizontalHeader(), &QHeaderView::sectionClicked, this, &TDBSortGrid::titleClicked);
    connect(model_, &TDBGridModel::currentRecordChanged, this, &TDBSortGrid::followRecord);
    connect(model_, &QAbstractItemModel::modelReset, this, &TDBSortGrid::applyWidths);
}

void TDBSortGrid::titleClicked(int section) {
    if (section >= 0 && section < model_->ShownColumns().size() && OnTitleClick) {
        // A copy, because a change of order can reset the model, which rebuilds the list this
        // column comes from.
        const TColumn column = model_->ShownColumns()[section];
        TClientDataSet* ds = DataSource() ? DataSource()->DataSet() : nullptr;
        // Ordered by NAME ascending, a click on NAME turns the order descending. The next click
        // finds IndexDescending() true and goes to OnTitleClick again.
        const bool again =
            ds && ds->Active() && !ds->IndexDescending() &&
            !NoSortFields.contains(column.FieldName) &&
            ds->IndexFieldNames().compare(column.FieldName, Qt::CaseInsensitive) == 0;
        if (again)
            TApplication::dispatch(
                [ds, column] { ds->SetIndexFieldNames(column.FieldName, true); });
        else
            TApplication::dispatch([this, column] { OnTitleClick(column); });
    }
    // The header flips its indicator on a click by itself: it shows the data set's order.
    syncSortIndicator();
}

void TDBSortGrid::syncSortIndicator() {
    TClientDataSet* ds = DataSource() ? DataSource()->DataSet() : nullptr;
    // Section -1 shows no indicator. The whole IndexFieldNames text is compared with one field
    // name, so an order over several fields marks no column.
    int section = -1;
    if (ds && ds->Active() && !ds->IndexFieldNames().isEmpty()) {
        const QList<TColumn>& shown = model_->ShownColumns();
        for (int i = 0; i < shown.size() && section < 0; ++i)
            if (shown[i].FieldName.compare(ds->IndexFieldNames(), Qt::CaseInsensitive) == 0)
                section = i;
    }
    const Qt::SortOrder order =
        ds && ds->IndexDescending() ? Qt::DescendingOrder : Qt::AscendingOrder;
    horizontalHeader()->setSortIndicator(section, order);
}

void TDBSortGrid::SetFillColumns(const QStringList& fieldNames) {
    fillColumns_ = fieldNames;
    fillWidth();
}

void TDBSortGrid::fitColumns() {
    const QList<TColumn>& shown = model_->ShownColumns();
    contentWidths_.clear();
    titleWidths_.clear();
    // The rows that fit in the view decide: cheap for any number of records (the view's own
    // size hint reads up to a thousand rows, and every row when it is hidden).
    const int rowHeight = std::max(1, verticalHeader()->defaultSectionSize());
    const int first = std::max(0, rowAt(0));
    const int last =
        std::min(model_->rowCount() - 1, first + std::max(1, viewport()->height() / rowHeight + 1));
    // A cell's text and its margins, as the item delegate draws it (measured by the font, not
    // laid out as the delegate's own hint would: that doubles the cost of the first paint).
    const QFontMetrics metrics(font());
    const int margins =
        2 * (style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1) +
        (showGrid() ? 1 : 0);
    for (int i = 0; i < shown.size(); ++i) {
        int content = 0;
        for (int row = first; row <= last; ++row)
            content = std::max(content,
                               metrics.horizontalAdvance(model_->index(row, i).data().toString()));
        if (last >= first)
            content += margins;
        const int title = horizontalHeader()->sectionSizeHint(i);
        contentWidths_ << std::max(content, title);
        titleWidths_ << title;
    }
    fillWidth();
}

void TDBSortGrid::ShowArriving(std::shared_ptr<ArrivingRows> rows) {
    model_->ShowArriving(std::move(rows));
}

void TDBSortGrid::EndArriving() {
    model_->EndArriving();
}

void TDBSortGrid::fillWidth() {
    const QList<TColumn>& shown = model_->ShownColumns();
    if (contentWidths_.size() != shown.size())
        return;
    // The columns the clerk sized keep their widths; the others fit in what is left.
    QList<int> free, freeMinimum, freeIndex;
    int fixed = 0;
    for (int i = 0; i < shown.size(); ++i) {
        if (const auto it = userWidths_.constFind(shown[i].FieldName); it != userWidths_.cend()) {
            fixed += *it;
        } else {
            free << contentWidths_[i];
            freeMinimum << titleWidths_[i];
            freeIndex << i;
        }
    }
    const QList<int> fitted =
        FitColumnWidths(free, freeMinimum, std::max(0, viewport()->width() - fixed));
    QList<int> widths(shown.size(), 0);
    int used = fixed;
    QList<int> fill;
    for (int k = 0; k < freeIndex.size(); ++k) {
        const int i = freeIndex[k];
        widths[i] = fitted[k];
        used += fitted[k];
        if (fillColumns_.contains(shown[i].FieldName, Qt::CaseInsensitive))
            fill << i;
    }
    const int spare = std::max(0, viewport()->width() - used);
    for (int i = 0; i < shown.size(); ++i) {
        int width = userWidths_.value(shown[i].FieldName, widths[i]);
        if (fill.contains(i))
            width += spare / int(fill.size());
        setWidth(i, width);
    }
}

void TDBSortGrid::setWidth(int column, int width) {
    const bool was = settingWidths_;
    settingWidths_ = true;
    setColumnWidth(column, width);
    settingWidths_ = was;
}

void TDBSortGrid::sectionResized(int section, int /*oldSize*/, int newSize) {
    const QList<TColumn>& shown = model_->ShownColumns();
    if (settingWidths_ || section < 0 || section >= shown.size())
        return;
    userWidths_[shown[section].FieldName] = newSize;
}

void TDBSortGrid::sectionMoved(int /*section*/, int /*oldVisual*/, int /*newVisual*/) {
    if (movingBack_)
        return;
    // The columns themselves take the order the clerk dragged them to, so that everything
    // that reads the grid's columns sees it; the header goes back to showing them as they are.
    QHeaderView* header = horizontalHeader();
    const QList<TColumn>& shown = model_->ShownColumns();
    QStringList order;
    for (int visual = 0; visual < header->count(); ++visual)
        if (const int logical = header->logicalIndex(visual);
            logical >= 0 && logical < shown.size())
            order << shown[logical].FieldName;
    movingBack_ = true;
    for (int logical = 0; logical < header->count(); ++logical)
        header->moveSection(header->visualIndex(logical), logical);
    movingBack_ = false;
    SetColumnOrder(order);
}

void TDBSortGrid::SetColumnOrder(const QStringList& fieldNames) {
    const QList<TColumn> before = model_->ShownColumns();
    QMap<QString, int> width, content, title;
    for (int i = 0; i < before.size(); ++i) {
        width[before[i].FieldName] = columnWidth(i);
        if (contentWidths_.size() == before.size()) {
            content[before[i].FieldName] = contentWidths_[i];
            title[before[i].FieldName] = titleWidths_[i];
        }
    }
    QList<TColumn> rest = model_->Columns();
    QList<TColumn> ordered;
    for (const QString& name : fieldNames)
        for (qsizetype i = 0; i < rest.size(); ++i)
            if (rest[i].FieldName.compare(name, Qt::CaseInsensitive) == 0) {
                ordered << rest.takeAt(i);
                break;
            }
    ordered << rest;
    if (ordered == model_->Columns())
        return;
    const bool measured = !content.isEmpty();
    model_->SetColumns(ordered);
    const QList<TColumn>& shown = model_->ShownColumns();
    if (measured) {
        contentWidths_.clear();
        titleWidths_.clear();
        for (const TColumn& c : shown) {
            contentWidths_ << content.value(c.FieldName, c.Width);
            titleWidths_ << title.value(c.FieldName, 0);
        }
    }
    for (int i = 0; i < shown.size(); ++i)
        if (width.contains(shown[i].FieldName))
            setWidth(i, width[shown[i].FieldName]);
    syncSortIndicator();
}

void TDBSortGrid::SetUserWidth(const QString& fieldName, int width) {
    const QList<TColumn>& shown = model_->ShownColumns();
    for (int i = 0; i < shown.size(); ++i)
        if (shown[i].FieldName.compare(fieldName, Qt::CaseInsensitive) == 0) {
            userWidths_[shown[i].FieldName] = width;
            setWidth(i, width);
        }
}

TGridLayout TDBSortGrid::Layout() const {
    TGridLayout layout;
    for (const TColumn& c : model_->Columns()) layout.ColumnOrder << c.FieldName;
    layout.Widths = userWidths_;
    if (TClientDataSet* ds = DataSource() ? DataSource()->DataSet() : nullptr) {
        layout.SortField = ds->IndexFieldNames();
        layout.Descending = ds->IndexDescending();
    }
    return layout;
}

void TDBSortGrid::RestoreLayout(const TGridLayout& layout) {
    const QList<TColumn>& columns = model_->Columns();
    auto columnNamed = [&](const QString& name) -> const TColumn* {
        for (const TColumn& c : columns)
            if (c.FieldName.compare(name, Qt::CaseInsensitive) == 0)
                return &c;
        return nullptr;
    };
    // An order that names every column once and nothing else; a column added or gone since
    // it was kept makes it not fit, and the grid keeps its own.
    QStringList order;
    for (const QString& name : layout.ColumnOrder)
        if (const TColumn* c = columnNamed(name); c && !order.contains(c->FieldName))
            order << c->FieldName;
    if (order.size() == layout.ColumnOrder.size() && order.size() == columns.size())
        SetColumnOrder(order);
    // A width below the header's narrowest would hide the column; one past any screen is
    // not a width the clerk dragged.
    const int narrowest = horizontalHeader()->minimumSectionSize();
    constexpr int widest = 10000;
    for (auto it = layout.Widths.begin(); it != layout.Widths.end(); ++it)
        if (const TColumn* c = columnNamed(it.key());
            c && it.value() >= narrowest && it.value() <= widest)
            SetUserWidth(c->FieldName, it.value());
    fillWidth();
    TClientDataSet* ds = DataSource() ? DataSource()->DataSet() : nullptr;
    const TColumn* sorted = columnNamed(layout.SortField);
    if (!ds || !sorted || NoSortFields.contains(sorted->FieldName))
        return;
    try {
        ds->SetIndexFieldNames(sorted->FieldName, layout.Descending);
    } catch (const std::exception&) {
        // A field the record set no longer has: its own order stays.
    }
    syncSortIndicator();
}

QList<int> TDBSortGrid::fittedInto(int available) const {
    // Too wide for the view: every column stays visible, the widest cut (elided, whole in the
    // tooltip), never below their titles.
    return FitColumnWidths(contentWidths_, titleWidths_, available);
}

void TDBSortGrid::resizeEvent(QResizeEvent* event) {
    QTableView::resizeEvent(event);
    fillWidth();
}

// Uses the same text margins as fitColumns(), without the grid line. With margins of 6, a text 90
// wide is cut in a cell of 95 and fits in one of 96.
QString TDBSortGrid::CutTextAt(const QPoint& viewportPos) const {
    const QModelIndex index = indexAt(viewportPos);
    if (!index.isValid())
        return {};
    const QString text = index.data(Qt::DisplayRole).toString();
    const int margin = 2 * (style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1);
    if (fontMetrics().horizontalAdvance(text) + margin <= visualRect(index).width())
        return {};
    return text;
}

bool TDBSortGrid::viewportEvent(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const QString text = CutTextAt(help->pos());
        // An empty text also covers a point outside the cells; hiding then removes the tip of a
        // cell the mouse has left.
        if (text.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), text, viewport(),
                               visualRect(indexAt(help->pos())));
        return true;
    }
    return QTableView::viewportEvent(event);
}

TDBSortGrid::~TDBSortGrid() {
    // The model is a child object, deleted by the base class after this class's own members are
    // gone. Releasing the link here keeps later data set notices from reaching a half-destroyed
    // grid through the model's signals.
    model_->ReleaseDataLink();
}

TDataSource* TDBSortGrid::DataSource() const {
    return model_->DataSource();
}

void TDBSortGrid::SetDataSource(TDataSource* source) {
    model_->SetDataSource(source);
}

// Each call resets the model, so SetColumns() is cheaper for a whole list. A width of -1 is
// skipped by applyWidths(), and an empty title is filled in by the model.
void TDBSortGrid::AddColumn(const QString& fieldName, int width, const QString& title) {
    QList<TColumn> columns = model_->Columns();
    columns.append(TColumn{fieldName, title, width, true});
    model_->SetColumns(columns);
}

void TDBSortGrid::SetColumns(const QList<TColumn>& columns) {
    model_->SetColumns(columns);
}

const QList<TColumn>& TDBSortGrid::Columns() const {
    return model_->Columns();
}

// Both settings are needed: the model's flag makes the cells editable, and the triggers let the
// user open an editor.
void TDBSortGrid::SetEditing(bool on) {
    model_->SetEditing(on);
    setEditTriggers(on ? QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                             QAbstractItemView::AnyKeyPressed
                       : QAbstractItemView::NoEditTriggers);
}

void TDBSortGrid::applyWidths() {
    const QList<TColumn>& shown = model_->ShownColumns();
    const int rows = model_->rowCount();
    syncSortIndicator();
    // New data (the first rows after none) start the columns at their content's width; a
    // reorder, a filter or a deletion keeps the widths the clerk sees.
    if (rows > 0 && fittedRows_ == 0) {
        fittedRows_ = rows;
        fitColumns();
        return;
    }
    fittedRows_ = rows;
    if (rows > 0 && contentWidths_.size() == shown.size())
        return;
    contentWidths_.clear();
    for (int i = 0; i < shown.size(); ++i)
        if (const int width = userWidths_.value(shown[i].FieldName, shown[i].Width); width > 0)
            setWidth(i, width);
}

void TDBSortGrid::followRecord(int recNo) {
    // setCurrentIndex() calls currentChanged() before it returns; the flag stops that call from
    // moving the data set in response to its own notice.
    syncing_ = true;
    const int rows = model_->rowCount();
    if (recNo > 0 && recNo <= rows) {
        // The column is kept, so moving through records does not throw the user back to the first
        // cell.
        const int column = currentIndex().isValid() ? currentIndex().column() : 0;
        const QModelIndex at = model_->index(recNo - 1, column);
        if (at != currentIndex())
            setCurrentIndex(at);
        scrollTo(at);
    } else if (currentIndex().isValid()) {
        // Record number 0 means no current record, which the model also reports when it resets to
        // arriving rows.
        setCurrentIndex(QModelIndex());
    }
    syncing_ = false;
}

void TDBSortGrid::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
    QTableView::currentChanged(current, previous);
    // A move between cells of one row stays on the same record, so the data set is not asked to
    // move.
    if (syncing_ || !current.isValid() || current.row() == previous.row())
        return;
    TClientDataSet* ds = DataSource() ? DataSource()->DataSet() : nullptr;
    // Arriving rows are not yet records of the data set, so their row numbers must not be used as
    // record numbers.
    if (!ds || !ds->Active() || model_->ShowsArriving())
        return;
    const int recNo = current.row() + 1;
    if (ds->RecNo() == recNo)
        return;
    // A row chosen by the user moves the record set; if that fails, the grid goes back to the
    // record that stayed current.
    TApplication::dispatch([ds, recNo] { ds->SetRecNo(recNo); });
    if (ds->RecNo() != recNo)
        followRecord(ds->RecNo());
}
