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

    // Raised after every state change of the data set.
    std::function<void(TDataSource& sender)> OnStateChange;
    // Raised when the current record or a field changed; field is null for a record change
    // (scroll, open, close, reload), the changed field otherwise.
    std::function<void(TDataSource& sender, TField* field)> OnDataChange;

    // Controls subscribe here; the returned id unsubscribes. Listeners run after the events.
    enum class Notice { StateChanged, RecordChanged, FieldChanged, DataReset };
    using Listener = std::function<void(Notice notice, TField* field)>;
    int addListener(Listener listener);
    void removeListener(int id);

    // Called by the data set.
    void notify(Notice notice, TField* field);

private:
    TClientDataSet* dataSet_ = nullptr;
    struct Entry {
        int id;
        Listener listener;
    };
    std::vector<Entry> listeners_;
    int nextId_ = 1;
};
