#include "TDBSortGrid.h"

#include "TApplication.h"
#include "TClientDataSet.h"
#include "TDBGridModel.h"

#include <QHeaderView>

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
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setTabKeyNavigation(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    setShowGrid(true);
    connect(horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int section) {
        if (section < 0 || section >= model_->ShownColumns().size() || !OnTitleClick)
            return;
        const TColumn column = model_->ShownColumns()[section];
        TApplication::dispatch([this, column] { OnTitleClick(column); });
    });
    connect(model_, &TDBGridModel::currentRecordChanged, this, &TDBSortGrid::followRecord);
    connect(model_, &QAbstractItemModel::modelReset, this, &TDBSortGrid::applyWidths);
}

TDBSortGrid::~TDBSortGrid() {
    model_->ReleaseDataLink();
}

TDataSource* TDBSortGrid::DataSource() const {
    return model_->DataSource();
}

void TDBSortGrid::SetDataSource(TDataSource* source) {
    model_->SetDataSource(source);
}

void TDBSortGrid::ReleaseDataLink() {
    model_->ReleaseDataLink();
}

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

void TDBSortGrid::SetEditing(bool on) {
    model_->SetEditing(on);
    setEditTriggers(on ? QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                             QAbstractItemView::AnyKeyPressed
                       : QAbstractItemView::NoEditTriggers);
}

void TDBSortGrid::applyWidths() {
    const QList<TColumn>& shown = model_->ShownColumns();
    for (int i = 0; i < shown.size(); ++i)
        if (shown[i].Width > 0)
            setColumnWidth(i, shown[i].Width);
}

void TDBSortGrid::followRecord(int recNo) {
    syncing_ = true;
    const int rows = model_->rowCount();
    if (recNo > 0 && recNo <= rows) {
        const int column = currentIndex().isValid() ? currentIndex().column() : 0;
        const QModelIndex at = model_->index(recNo - 1, column);
        if (at != currentIndex())
            setCurrentIndex(at);
        scrollTo(at);
    } else if (currentIndex().isValid()) {
        setCurrentIndex(QModelIndex());
    }
    syncing_ = false;
}

void TDBSortGrid::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
    QTableView::currentChanged(current, previous);
    if (syncing_ || !current.isValid() || current.row() == previous.row())
        return;
    TClientDataSet* ds = DataSource() ? DataSource()->DataSet() : nullptr;
    if (!ds || !ds->Active())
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
