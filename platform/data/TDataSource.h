#pragma once

#include <functional>
#include <vector>

class TClientDataSet;
class TField;

// Links data-aware controls to a record set. The record set notifies every data source that
// points to it; the data source passes the notification to its listeners and its own events.
class TDataSource {
public:
    TDataSource() = default;
    ~TDataSource();
    TDataSource(const TDataSource&) = delete;
    TDataSource& operator=(const TDataSource&) = delete;

    TClientDataSet* DataSet() const { return dataSet_; }
    void SetDataSet(TClientDataSet* dataSet);

    // Raised after every state change of the data set, and when an open data set's data are
    // replaced in the same state (loaded again, emptied, changes withdrawn): what follows the
    // state and whether there are records is computed again.
    std::function<void(TDataSource& sender)> OnStateChange;
    // Raised when the current record or a field changed; field is null for a record change
    // (scroll, open, close, reload), the changed field otherwise.
    std::function<void(TDataSource& sender, TField* field)> OnDataChange;

    // Controls subscribe here; the returned id unsubscribes. Listeners run after the events.
    enum class Notice { StateChanged, RecordChanged, FieldChanged, DataReset };
    using Listener = std::function<void(Notice notice, TField* field)>;
    int addListener(Listener listener);
    void removeListener(int id);  // any kind of listener

    // Raised before the data set posts or leaves edit/insert state by a move: data-aware
    // controls put the text they hold into their fields here (update listeners after the event).
    std::function<void(TDataSource& sender)> OnUpdateData;
    using UpdateListener = std::function<void()>;
    int addUpdateListener(UpdateListener listener);

    // Raised once when the data source is destroyed, after every listener was removed: whoever
    // holds a pointer to it drops the pointer here. Nothing else is notified then, so no
    // control refreshes while the form that owns the source goes.
    using GoneListener = std::function<void()>;
    int addGoneListener(GoneListener listener);

    // Called by the data set.
    void notify(Notice notice, TField* field);
    void updateData();

private:
    friend class TClientDataSet;  // a dying data set unlinks its sources without notices
    TClientDataSet* dataSet_ = nullptr;
    struct Entry {
        int id;
        Listener listener;
    };
    std::vector<Entry> listeners_;
    struct UpdateEntry {
        int id;
        UpdateListener listener;
    };
    std::vector<UpdateEntry> updateListeners_;
    struct GoneEntry {
        int id;
        GoneListener listener;
    };
    std::vector<GoneEntry> goneListeners_;
    int nextId_ = 1;
};
