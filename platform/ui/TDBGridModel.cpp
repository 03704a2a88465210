#include "TDBGridModel.h"

#include "Exception.h"
#include "TApplication.h"
#include "TClientDataSet.h"
#include "TField.h"

#include <QTimer>

TDBGridModel::TDBGridModel(QObject* parent)
    : QAbstractTableModel(parent),
      link_([this](TDataSource::Notice notice, TField* field) { onNotice(notice, field); }) {}

TDBGridModel::~TDBGridModel() {
    link_.SetDataSource(nullptr);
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
    rows_ = ds && ds->Active() ? ds->RecordCount() : 0;
    buildShown();
    endResetModel();
    emit currentRecordChanged(rows_ > 0 ? ds->RecNo() : 0);
}

void TDBGridModel::onNotice(TDataSource::Notice notice, TField* /*field*/) {
    TClientDataSet* ds = link_.DataSet();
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
    const int field = fieldIndex_[size_t(index.column())];
    TClientDataSet* ds = link_.DataSet();
    if (field < 0 || !ds)
        return QString();
    // Painting is a Qt frame: a get-text handler that raises is reported after the paint.
    try {
        return ds->DisplayTextAt(index.row(), field);
    } catch (const Exception& e) {
        reportLater(e.message());
    } catch (const std::exception& e) {
        reportLater(QString::fromUtf8(e.what()));
    } catch (...) {
        reportLater(QStringLiteral("Erro desconhecido."));
    }
    return QString();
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
    if (editing_)
        f |= Qt::ItemIsEditable;
    return f;
}

bool TDBGridModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!editing_ || role != Qt::EditRole || !index.isValid() || index.row() >= rows_)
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
