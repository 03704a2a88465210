#pragma once

#include "FoldedRecordTexts.h"

#include <QObject>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class QString;
class TClientDataSet;

// The filter of a record set by a text typed in a box, combined with a condition of the screen's
// own: a record is shown when one of its texts in the given fields contains the folded text
// (FoldForSearch) and the condition, when active, accepts it.
//
// What it keeps so that a key costs little: every record's texts folded once per load
// (FoldedRecordTexts, again only for a record that changed); the results of the texts typed on
// the way to the current one. A text that contains an earlier one searches only that one's
// result (typing on, from the records shown); a text typed before and unchanged since shows its
// result again (erasing). A record set whose stored values change or whose order changes keeps no
// earlier results but the records shown. Over more than SliceThreshold records a search runs in
// slices between events, the records shown staying as they are until it ends; a newer text
// replaces a search under way.
class IncrementalFilter : public QObject {
public:
    using Condition = std::function<bool(TClientDataSet& dataSet)>;

    explicit IncrementalFilter(QObject* parent = nullptr);

    // The filter wanted now: the folded text (empty: any), the fields whose display texts count,
    // whether the condition narrows anything and whether it changed since the last call. Shows
    // the records on the data set (ShowFiltered; the filter off when nothing narrows), at once or
    // once the slices are done. The data set must be in browse state and must have Accepts as its
    // OnFilterRecord, which its own loads and refilters run.
    void Apply(TClientDataSet& dataSet, const std::vector<int>& fields, const QString& foldedText,
               bool conditionActive, bool conditionChanged, Condition condition);
    // The current record under the filter wanted now (the data set's OnFilterRecord).
    bool Accepts(TClientDataSet& dataSet);

    // A search under way; one that ended while a record was edited waits for Resume.
    bool Pending() const { return scan_.has_value(); }
    bool Waiting() const { return waiting_; }
    // Back in browse state: a search that ended during an edit is done again.
    void Resume();

    // Folds the records' texts ahead of the first key, in slices (the box got the focus).
    void Prepare(TClientDataSet& dataSet, const std::vector<int>& fields);
    bool Preparing() const { return preparing_.isActive(); }
    size_t memoryBytes() const { return texts_.memoryBytes(); }  // the folded texts

    // Searches over more records than this run in slices (tests lower it).
    void SetSliceThreshold(size_t records) { threshold_ = records; }

private:
    struct Result {
        std::string text;
        bool condition = false;
        uint64_t dataStamp = 0;
        uint64_t changeStamp = 0;
        std::vector<uint32_t> ids;
    };
    struct Scan {
        std::string text;
        bool condition = false;
        bool checkCondition = false;  // the records come from a result without the condition
        uint64_t dataStamp = 0;
        uint64_t changeStamp = 0;
        std::vector<uint32_t> candidates;
        size_t next = 0;
        std::vector<uint32_t> accepted;
    };

    void noteShown();
    void start();
    bool accepts(uint32_t id, const Scan& scan);
    void runSlice();
    void finish();
    void show(Result result);
    void prepareSlice();
    bool current(const Result& result) const;

    TClientDataSet* dataSet_ = nullptr;
    std::vector<int> fields_;
    Condition condition_;
    FoldedRecordTexts texts_;

    // The filter wanted (Accepts uses it) and what the data set shows now.
    std::string target_;
    bool targetCondition_ = false;
    std::optional<Result> shown_;    // without ids: they are read from the data set
    bool rebuiltByDataSet_ = false;  // Accepts ran: the data set refiltered itself
    uint64_t rebuildDataStamp_ = 0;
    uint64_t rebuildChangeStamp_ = 0;
    // Results of texts that the wanted one contains, shortest first.
    std::vector<Result> results_;

    std::optional<Scan> scan_;
    bool waiting_ = false;
    QTimer slices_;
    size_t threshold_ = 200000;

    QTimer preparing_;
    int prepareNext_ = 0;
    uint64_t prepareStamp_ = 0;
};
