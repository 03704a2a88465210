/*
 * Relays the notices of one data set to the events and subscribed callbacks of a data source.
 * SetDataSet moves the link by detaching from the old set and attaching to the new one; notify and
 * updateData then call the assigned event first and the subscribers after it, in the order they
 * joined. The three subscriber lists draw ids from one counter, so removeListener need not be told
 * which list an id belongs to. Destruction unlinks first and runs the gone callbacks last, when
 * the other lists are already empty.
 */
#include "TDataSource.h"

#include "TClientDataSet.h"

TDataSource::~TDataSource() {
    if (dataSet_)
        dataSet_->detach(this);
    listeners_.clear();
    updateListeners_.clear();
    // Moved into a local so that a callback calling removeListener edits the emptied member, not
    // the vector being walked.
    const std::vector<GoneEntry> gone = std::move(goneListeners_);
    goneListeners_.clear();
    for (const GoneEntry& e : gone)
        if (e.listener)
            e.listener();
}

void TDataSource::SetDataSet(TClientDataSet* dataSet) {
    if (dataSet == dataSet_)
        return;
    // Read before detaching; having no data set counts as dsInactive. Going from none to a closed
    // set therefore sends DataReset alone, while going from a set in dsBrowse to none sends
    // StateChanged, then DataReset.
    const TDataSetState before = dataSet_ ? dataSet_->State() : TDataSetState::dsInactive;
    if (dataSet_)
        dataSet_->detach(this);
    dataSet_ = dataSet;
    if (dataSet_)
        dataSet_->attach(this);
    const TDataSetState after = dataSet_ ? dataSet_->State() : TDataSetState::dsInactive;
    // Bound controls show another data set now; the state handler runs only when the state
    // the source reports really changed.
    if (before != after)
        notify(Notice::StateChanged, nullptr);
    notify(Notice::DataReset, nullptr);
}

int TDataSource::addListener(Listener listener) {
    const int id = nextId_++;
    listeners_.push_back(Entry{id, std::move(listener)});
    return id;
}

int TDataSource::addUpdateListener(UpdateListener listener) {
    const int id = nextId_++;
    updateListeners_.push_back(UpdateEntry{id, std::move(listener)});
    return id;
}

int TDataSource::addGoneListener(GoneListener listener) {
    const int id = nextId_++;
    goneListeners_.push_back(GoneEntry{id, std::move(listener)});
    return id;
}

void TDataSource::removeListener(int id) {
    std::erase_if(goneListeners_, [id](const GoneEntry& e) { return e.id == id; });
    std::erase_if(listeners_, [id](const Entry& e) { return e.id == id; });
    std::erase_if(updateListeners_, [id](const UpdateEntry& e) { return e.id == id; });
}

void TDataSource::notify(Notice notice, TField* field) {
    switch (notice) {
        case Notice::StateChanged:
            if (OnStateChange)
                OnStateChange(*this);
            break;
        case Notice::RecordChanged:
        case Notice::DataReset:
            if (OnDataChange)
                OnDataChange(*this, nullptr);
            break;
        case Notice::FieldChanged:
            if (OnDataChange)
                OnDataChange(*this, field);
            break;
    }
    // A listener may unsubscribe (itself or others) while the notice runs: walk a copy and
    // skip entries removed meanwhile.
    const std::vector<Entry> snapshot = listeners_;
    // A subscriber added by the event above still gets this notice; one added by a listener waits
    // for the next.
    for (const Entry& e : snapshot) {
        const bool stillThere = std::any_of(listeners_.begin(), listeners_.end(),
                                            [&](const Entry& x) { return x.id == e.id; });
        if (stillThere && e.listener)
            e.listener(notice, field);
    }
}

void TDataSource::updateData() {
    if (OnUpdateData)
        OnUpdateData(*this);
    const std::vector<UpdateEntry> snapshot = updateListeners_;
    for (const UpdateEntry& e : snapshot) {
        const bool stillThere = std::any_of(updateListeners_.begin(), updateListeners_.end(),
                                            [&](const UpdateEntry& x) { return x.id == e.id; });
        if (stillThere && e.listener)
            e.listener();
    }
}
