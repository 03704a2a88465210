#pragma once

#include "DataPacket.h"
#include "TField.h"

#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class TDataSource;

enum class TDataSetState { dsInactive, dsBrowse, dsEdit, dsInsert };

// The client record set: string fields, a cursor, edit and insert states with an edit buffer,
// a change log of posts and deletes, ordering, and notifications to its data sources.
//
// Storage follows DataPacket: the packet's arena of UTF-8 bytes and a cell per value are
// adopted as they are, values written later go to a second arena, and rows are addressed by a
// blocked order list (RecordOrder), so loading, ordering and reading 100,000 records allocate
// little and a change costs the same on 1,000 records as on 100,000.
// Record numbers (RecNo) count from 1; row indexes in the view API count from 0. While a
// record is inserted it occupies its row in the view (RecordCount includes it).
// Moving (First, Next, SetRecNo, Locate...) in edit or insert state posts the record when a
// field was written, else cancels it. AfterScroll runs when the current record changes, after
// opening or reloading, and after an insert, a delete and a cancelled insert.
class TClientDataSet {
public:
    using Event = std::function<void(TClientDataSet& dataSet)>;

    explicit TClientDataSet(QString name = {});
    virtual ~TClientDataSet();
    TClientDataSet(const TClientDataSet&) = delete;
    TClientDataSet& operator=(const TClientDataSet&) = delete;

    const QString& Name() const { return name_; }

    // Field definitions. Persistent fields are declared before the data arrives; a record set
    // without any takes the fields of the first packet it is given.
    TField& AddField(const QString& name, int size, const QString& displayLabel = {},
                     bool visible = true);
    int FieldCount() const { return int(fields_.size()); }
    TField& Fields(int index) const { return *fields_[size_t(index)]; }
    TField* FindField(const QString& name) const;    // exact name, then ignoring letter case
    TField& FieldByName(const QString& name) const;  // raises when absent
    bool HasPersistentFields() const { return persistent_; }

    // Data.
    void SetData(const DataPacket& packet);  // raises and keeps the old data on a bad packet
    void SetData(DataPacket&& packet);
    void SetDataJson(std::string_view json);  // decodes and loads; raises on malformed input
    std::string GetDataJson() const;          // GetData encoded as a packet
    DataPacket GetData() const;               // every record shown, in the current order
    DeltaPacket GetDelta() const;             // the pending changes
    int GetChangeCount() const;
    void MergeChangeLog();
    void CancelUpdates();  // back to the data before the pending changes, browse state
    void CreateDataSet();  // opens empty on the declared fields
    void EmptyDataSet();   // removes every record (no change log entries)
    void Close();
    bool Active() const { return state_ != TDataSetState::dsInactive; }
    TDataSetState State() const { return state_; }

    // Ordering: ascending (or descending), stable, Portuguese collation; one or more names
    // separated by ';'. An empty text restores the load order. The current record stays
    // current. Records with equal keys keep their load order in both directions.
    void SetIndexFieldNames(const QString& names, bool descending = false);
    const QString& IndexFieldNames() const { return indexFieldNames_; }
    bool IndexDescending() const { return descending_; }

    // Filter: while Filtered() and OnFilterRecord is set, the record set shows only the records
    // that OnFilterRecord accepts (the handler reads the record as current, through the
    // fields, like a view). Navigation, RecNo, RecordCount, GetData, Locate, editing and
    // deleting work on the records shown. The filter is evaluated when it is switched on, by
    // Refilter, on every load (SetData) and when pending changes are cancelled; a record that
    // is posted stays shown until then. Switching it changes no data and no change log.
    using FilterEvent = std::function<bool(TClientDataSet& dataSet)>;
    FilterEvent OnFilterRecord;
    bool Filtered() const { return filtered_; }
    void SetFiltered(bool on);
    void Refilter();
    // A filter that its owner evaluates itself, from results it keeps (a narrower text, a result
    // it had before): FilterCandidates gives every record not deleted, as ids, in the order a
    // refilter shows them; ShowFiltered switches the filter on and shows exactly the given
    // records (deleted ones left out), which must be a part of the candidates in their order and
    // what OnFilterRecord accepts, as a Refilter does (the cursor, notices and events alike).
    std::vector<uint32_t> FilterCandidates() const;
    std::vector<uint32_t> ShownRecordIds() const;  // the records shown, in order (no new one)
    void ShowFiltered(const std::vector<uint32_t>& ids);

    // Records by id: each stored record has a number of its own below RecordIdLimit(), kept
    // until the data are replaced (a load, CreateDataSet, EmptyDataSet, Close: DataStamp changes);
    // a deleted record's id is not given again. RecordRevision(id) changes whenever that record's
    // values change (a post, cancelled updates); ChangeStamp whenever a stored value changes, a
    // record is added, the order changes or the data are replaced (a deletion leaves it).
    int RecordIdLimit() const;
    int RecordIdAt(int row) const;  // -1: no such row, or the record being inserted
    int CurrentRecordId() const;    // the record the fields read now; -1: none or the edit buffer
    uint64_t DataStamp() const;
    uint64_t ChangeStamp() const;
    uint32_t RecordRevision(int id) const;
    // Runs read with the fields reading the stored record `id`, as a filter handler sees it
    // (RecordCount: every record not deleted); the cursor and the state do not change.
    void ReadRecord(int id, const std::function<void()>& read) const;

    // Navigation.
    bool IsEmpty() const { return RecordCount() == 0; }
    int RecordCount() const;
    int RecNo() const;         // 1-based; 0 when empty or inactive
    void SetRecNo(int recNo);  // clamps into 1..RecordCount
    bool Bof() const { return bof_; }
    bool Eof() const { return eof_; }
    void First();
    void Last();
    void Next();
    void Prior();
    struct LocateOptions {
        bool caseInsensitive = false;
        bool partialKey = false;
    };
    bool Locate(const QString& fieldName, const QString& value, LocateOptions options);
    bool Locate(const QString& fieldName, const QString& value) {
        return Locate(fieldName, value, LocateOptions{});
    }

    // Editing. Writes outside edit or insert state raise. Edit on an empty record set starts a
    // new record (Append): with nothing to change, what the bound controls take in needs a record
    // to go to. Delete while inserting cancels.
    void Edit();
    void Insert();  // a new empty record before the current one
    void Append();  // a new empty record at the end
    void Post();
    void Cancel();
    void Delete();

    // Asks the data sources' controls to put their pending texts into the fields; Post runs it
    // first (before BeforePost).
    void UpdateRecord();
    bool Modified() const;  // a field was written since Edit/Insert

    void DisableControls();
    void EnableControls();
    bool ControlsDisabled() const { return disableCount_ > 0; }

    // Events, in the order the operations fire them.
    Event BeforePost, AfterPost, BeforeCancel, AfterCancel, BeforeDelete, AfterDelete, AfterScroll,
        AfterOpen, AfterClose, BeforeInsert, AfterInsert, BeforeEdit, AfterEdit;

    // View access: the text of any row (0-based, current order) without moving the cursor and
    // without events; get-text handlers see that row as the current record while they run.
    QString DisplayTextAt(int row, int fieldIndex) const;
    std::optional<QString> ValueAt(int row, int fieldIndex) const;
    // The text a field shows for a record that is not in the set (a row of an answer still
    // arriving): values holds one value per field of this set. Get-text handlers see that row
    // as the current record (RecNo row + 1) and RecordCount as recordCount while they run; the
    // set itself, its cursor and its state do not change.
    QString DisplayTextOf(const std::vector<std::optional<QString>>& values, int row,
                          int recordCount, int fieldIndex) const;

    // Used by fields and data sources.
    std::optional<QString> fieldValue(int fieldIndex) const;
    void setFieldValue(int fieldIndex, const std::optional<QString>& value);
    void attach(TDataSource* source);
    void detach(TDataSource* source);

    // Approximate memory held by the data (arena, cells, order, change log).
    size_t memoryUsage() const;

protected:
    // Hook for read-only record sets (queries): raises when a write is attempted.
    virtual void checkWritable() const {}

private:
    void beginInsert(bool atEnd);
    void afterRefilter(int64_t oldPos, int64_t oldSlot);  // cursor, notices and events
    QString displayName() const;                          // the name for messages

    struct Impl;
    std::unique_ptr<Impl> d;
    friend struct Impl;

    QString name_;
    std::vector<std::unique_ptr<TField>> fields_;
    bool persistent_ = false;
    TDataSetState state_ = TDataSetState::dsInactive;
    QString indexFieldNames_;
    bool descending_ = false;
    bool filtered_ = false;
    bool bof_ = true;
    bool eof_ = true;
    int disableCount_ = 0;
};
