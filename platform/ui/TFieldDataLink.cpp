/*
 * Holds the registrations of one control on a data source: for its end, its notices and, if an
 * update function was given, its requests for pending text. SetDataSource swaps them as a set,
 * while field and state are looked up through the source on every call and never cached.
 */
#include "TFieldDataLink.h"

#include "TClientDataSet.h"

TFieldDataLink::TFieldDataLink(Listener listener, std::function<void()> updateData)
    : listener_(std::move(listener)), updateData_(std::move(updateData)) {}

TFieldDataLink::~TFieldDataLink() {
    // The registered lambdas capture this, so they must leave the source before the link is gone.
    SetDataSource(nullptr);
}

void TFieldDataLink::SetDataSource(TDataSource* source) {
    if (source == source_)
        return;
    if (source_) {
        source_->removeListener(id_);
        source_->removeListener(goneId_);
        if (updateId_)
            source_->removeListener(updateId_);
    }
    source_ = source;
    id_ = updateId_ = goneId_ = 0;
    if (source_) {
        // A source that goes first leaves the link without one; the control does not refresh.
        goneId_ = source_->addGoneListener([this] {
            source_ = nullptr;
            // Cleared with the pointer, so a later SetDataSource removes nothing from the
            // destroyed source.
            id_ = updateId_ = goneId_ = 0;
        });
        id_ = source_->addListener([this](TDataSource::Notice notice, TField* field) {
            if (listener_)
                listener_(notice, field);
        });
        if (updateData_)
            updateId_ = source_->addUpdateListener([this] { updateData_(); });
    }
}

TClientDataSet* TFieldDataLink::DataSet() const {
    return source_ ? source_->DataSet() : nullptr;
}

TField* TFieldDataLink::Field() const {
    TClientDataSet* ds = DataSet();
    if (!ds || !ds->Active() || fieldName_.isEmpty())
        return nullptr;
    return ds->FindField(fieldName_);
}

bool TFieldDataLink::Active() const {
    TClientDataSet* ds = DataSet();
    return ds && ds->Active();
}

bool TFieldDataLink::Editing() const {
    TClientDataSet* ds = DataSet();
    return ds && (ds->State() == TDataSetState::dsEdit || ds->State() == TDataSetState::dsInsert);
}
