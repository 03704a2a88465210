#include "TDBGridModel.h"

#include "BlockingCall.h"
#include "TApplication.h"
#include "TClientDataSet.h"
#include "TField.h"

#include <QTimer>

TDBGridModel::TDBGridModel(QObject* parent)
    : QAbstractTableModel(parent),
      link_([this](TDataSource::Notice notice, TField* field) { onNotice(notice, field); }) {}

TDBGridModel::~TDBGridModel() {
    if (arriving_)
        arriving_->setOnChange(nullptr);
    link_.SetDataSource(nullptr);
}

namespace {

// Shown rows are updated at most this often while an answer arrives (the first at once).
constexpr int kArrivingUpdateMs = 40;

}  // namespace

void TDBGridModel::ShowArriving(std::shared_ptr<ArrivingRows> rows) {
    EndArriving();
    if (!rows)
        return;
    arriving_ = std::move(rows);
    arrivingPosted_ = std::make_shared<std::atomic<bool>>(false);
    arrivingTimer_.setSingleShot(true);
    connect(&arrivingTimer_, &QTimer::timeout, this, &TDBGridModel::showArrivingRows,
            Qt::UniqueConnection);
    RunsDuringBlockingCalls(&arrivingTimer_);
    sinceArrivingUpdate_.invalidate();
    // Called on the thread that decodes the answer: one change at a time is posted here.
    arriving_->setOnChange([this, posted = arrivingPosted_] {
        if (!posted->exchange(true))
            QMetaObject::invokeMethod(this, &TDBGridModel::arrivingChanged, Qt::QueuedConnection);
    });
    reset();
}

void TDBGridModel::EndArriving() {
    if (!arriving_)
        return;
    arriving_->setOnChange(nullptr);  // returns once no change is being posted
    arriving_.reset();
    arrivingTimer_.stop();
    reset();
}

void TDBGridModel::arrivingChanged() {
    if (!arriving_)
        return;
    arrivingPosted_->store(false);
    if (arrivingTimer_.isActive())
        return;
    const qint64 since = sinceArrivingUpdate_.isValid() ? sinceArrivingUpdate_.elapsed() : -1;
    if (since >= 0 && since < kArrivingUpdateMs)
        arrivingTimer_.start(int(kArrivingUpdateMs - since));
    else
        showArrivingRows();
}

void TDBGridModel::showArrivingRows() {
    if (!arriving_)
        return;
    const int count = int(std::min<size_t>(arriving_->rowCount(), size_t(INT_MAX)));
    if (count == rows_)
        return;
    sinceArrivingUpdate_.start();  // the pace counts from a change shown
    if (count < rows_ || rows_ == 0 || arrivingFields_.empty()) {
        reset();  // the first rows (the columns are fitted to them), or a call started over
        return;
    }
    cachedRow_ = -1;
    beginInsertRows({}, rows_, count - 1);
    rows_ = count;
    endInsertRows();
}

void TDBGridModel::SetDataSource(TDataSource* source) {
    link_.SetDataSource(source);
    reset();
}

void TDBGridModel::SetColumns(const QList<TColumn>& columns) {
    columns_ = columns;
    reset();
}

void TDBGridModel::buildShown() {
    shown_.clear();
    fieldIndex_.clear();
    TClientDataSet* ds = link_.DataSet();
    if (columns_.isEmpty()) {
        if (!ds)
            return;
        for (int i = 0; i < ds->FieldCount(); ++i) {
            const TField& f = ds->Fields(i);
            if (f.Visible()) {
                shown_.append(TColumn{f.FieldName(), f.DisplayLabel(), -1, true});
                fieldIndex_.push_back(i);
            }
        }
        return;
    }
    for (const TColumn& c : columns_) {
        if (!c.Visible)
            continue;
        const TField* f = ds ? ds->FindField(c.FieldName) : nullptr;
        TColumn shown = c;
        if (shown.Title.isEmpty())
            shown.Title = f ? f->DisplayLabel() : c.FieldName;
        shown_.append(shown);
        fieldIndex_.push_back(f ? f->Index() : -1);
    }
}

void TDBGridModel::reset() {
    beginResetModel();
    TClientDataSet* ds = link_.DataSet();
    cachedRow_ = -1;
    buildShown();
    if (arriving_) {
        // The arriving rows, shown by the fields of the data set that has them, else as they
        // arrived.
        arrivingFields_ = arriving_->fields();
        arrivingColumn_.assign(ds ? size_t(ds->FieldCount()) : 0, -1);
        arrivingShown_.assign(size_t(shown_.size()), -1);
        auto columnOf = [&](const QString& name) {
            for (size_t i = 0; i < arrivingFields_.size(); ++i)
                if (arrivingFields_[i].name.compare(name, Qt::CaseInsensitive) == 0)
                    return int(i);
            return -1;
        };
        for (size_t f = 0; f < arrivingColumn_.size(); ++f)
            arrivingColumn_[f] = columnOf(ds->Fields(int(f)).FieldName());
        for (qsizetype c = 0; c < shown_.size(); ++c)
            arrivingShown_[size_t(c)] = columnOf(shown_[c].FieldName);
        rows_ = arrivingFields_.empty() ? 0 : int(std::min<size_t>(arriving_->rowCount(), INT_MAX));
        endResetModel();
        emit currentRecordChanged(0);
        return;
    }
    rows_ = ds && ds->Active() ? ds->RecordCount() : 0;
    endResetModel();
    emit currentRecordChanged(rows_ > 0 ? ds->RecNo() : 0);
}

void TDBGridModel::onNotice(TDataSource::Notice notice, TField* /*field*/) {
    TClientDataSet* ds = link_.DataSet();
    if (arriving_) {
        if (notice != TDataSource::Notice::DataReset)
            return;  // the arriving rows stay until the data set's load
        arriving_->setOnChange(nullptr);
        arriving_.reset();
        arrivingTimer_.stop();
    }
    const int count = ds && ds->Active() ? ds->RecordCount() : 0;
    if (notice == TDataSource::Notice::DataReset || count != rows_) {
        reset();
        return;
    }
    // Same records: the texts may have changed (a field, an ordering, a neighbour's handler
    // output); the view repaints only what it shows.
    if (rows_ > 0 && !shown_.isEmpty())
        emit dataChanged(index(0, 0), index(rows_ - 1, int(shown_.size()) - 1), {Qt::DisplayRole});
    emit currentRecordChanged(rows_ > 0 ? ds->RecNo() : 0);
}

int TDBGridModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : rows_;
}

int TDBGridModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(shown_.size());
}

QVariant TDBGridModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rows_ || index.column() >= int(shown_.size()))
        return {};
    if (role != Qt::DisplayRole && role != Qt::EditRole)
        return {};
    if (arriving_)
        return arrivingText(index.row(), index.column());
    const int field = fieldIndex_[size_t(index.column())];
    TClientDataSet* ds = link_.DataSet();
    if (field < 0 || !ds)
        return QString();
    // Painting is a Qt frame: a get-text handler that raises is reported after the paint.
    try {
        return ds->DisplayTextAt(index.row(), field);
    } catch (...) {
        reportLater(TApplication::MessageOf(std::current_exception()));
    }
    return QString();
}

QVariant TDBGridModel::arrivingText(int row, int column) const {
    if (row != cachedRow_) {
        cachedArriving_ = arriving_->row(size_t(row));
        cachedValues_.assign(arrivingColumn_.size(), std::nullopt);
        for (size_t f = 0; f < arrivingColumn_.size(); ++f)
            if (arrivingColumn_[f] >= 0 && size_t(arrivingColumn_[f]) < cachedArriving_.size())
                cachedValues_[f] = cachedArriving_[size_t(arrivingColumn_[f])];
        cachedRow_ = row;
    }
    // A row dropped since the grid counted it (an answer refused on the way, the grid not told
    // yet) shows nothing: the handlers would give texts for a record of null values.
    if (cachedArriving_.empty())
        return QString();
    const int field = fieldIndex_[size_t(column)];
    TClientDataSet* ds = link_.DataSet();
    if (field >= 0 && ds) {
        try {
            return ds->DisplayTextOf(cachedValues_, row, rows_, field);
        } catch (...) {
            reportLater(TApplication::MessageOf(std::current_exception()));
        }
        return QString();
    }
    const int at = arrivingShown_[size_t(column)];
    if (at < 0 || size_t(at) >= cachedArriving_.size() || !cachedArriving_[size_t(at)])
        return QString();
    return *cachedArriving_[size_t(at)];
}

void TDBGridModel::reportLater(const QString& message) const {
    if (reportPending_)
        return;
    reportPending_ = true;
    QTimer::singleShot(0, const_cast<TDBGridModel*>(this), [this, message] {
        TApplication::ShowException(message);
        reportPending_ = false;
    });
}

QVariant TDBGridModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole)
        return {};
    if (orientation == Qt::Horizontal)
        return section >= 0 && section < shown_.size() ? QVariant(shown_[section].Title)
                                                       : QVariant();
    return section + 1;
}

Qt::ItemFlags TDBGridModel::flags(const QModelIndex& index) const {
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
    if (editing_ && !arriving_)
        f |= Qt::ItemIsEditable;
    return f;
}

bool TDBGridModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!editing_ || arriving_ || role != Qt::EditRole || !index.isValid() || index.row() >= rows_)
        return false;
    const int field = fieldIndex_[size_t(index.column())];
    TClientDataSet* ds = link_.DataSet();
    if (field < 0 || !ds)
        return false;
    // An edit in the grid is a user event: what it raises is presented.
    return TApplication::dispatch([&] {
        if (ds->RecNo() != index.row() + 1)
            ds->SetRecNo(index.row() + 1);
        if (ds->State() == TDataSetState::dsBrowse)
            ds->Edit();
        ds->Fields(field).SetText(value.toString());
    });
}
