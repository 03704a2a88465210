#include "IncrementalFilter.h"

#include "TClientDataSet.h"

#include <QElapsedTimer>
#include <QString>
#include <algorithm>

namespace {

// A slice of work between events: short enough that typing and painting go on.
constexpr qint64 kSliceMs = 8;

}  // namespace

IncrementalFilter::IncrementalFilter(QObject* parent) : QObject(parent) {
    slices_.setSingleShot(true);
    slices_.setInterval(0);
    connect(&slices_, &QTimer::timeout, this, [this] { runSlice(); });
    preparing_.setSingleShot(true);
    preparing_.setInterval(0);
    connect(&preparing_, &QTimer::timeout, this, [this] { prepareSlice(); });
}

bool IncrementalFilter::current(const Result& result) const {
    return result.dataStamp == dataSet_->DataStamp() &&
           result.changeStamp == dataSet_->ChangeStamp();
}

void IncrementalFilter::Apply(TClientDataSet& dataSet, const std::vector<int>& fields,
                              const QString& foldedText, bool conditionActive,
                              bool conditionChanged, Condition condition) {
    if (dataSet_ != &dataSet || fields_ != fields) {
        shown_.reset();
        results_.clear();
        rebuiltByDataSet_ = false;
    }
    dataSet_ = &dataSet;
    fields_ = fields;
    noteShown();
    if (conditionChanged) {
        results_.clear();
        if (shown_ && shown_->condition)
            shown_.reset();
    }
    condition_ = std::move(condition);
    texts_.Use(dataSet, fields);
    target_ = foldedText.toStdString();
    targetCondition_ = conditionActive;
    start();
}

// What the data set shows now: its own load or refilter ran the filter wanted then.
void IncrementalFilter::noteShown() {
    if (!dataSet_->Filtered())
        shown_.reset();  // every record: a search starts from all of them
    else if (rebuiltByDataSet_)
        shown_ = Result{target_, targetCondition_, rebuildDataStamp_, rebuildChangeStamp_, {}};
    rebuiltByDataSet_ = false;
}

void IncrementalFilter::start() {
    TClientDataSet& ds = *dataSet_;
    scan_.reset();
    slices_.stop();
    waiting_ = false;
    noteShown();
    const std::string& text = target_;
    const bool condition = targetCondition_;
    if (!ds.Active()) {
        // Nothing to show yet: the next load filters by what is wanted now (through Accepts).
        ds.SetFiltered(!text.empty() || condition);
        shown_.reset();
        results_.clear();
        return;
    }
    if (text.empty() && !condition) {
        if (ds.Filtered())
            ds.SetFiltered(false);
        shown_.reset();
        results_.clear();
        return;
    }
    if (shown_ && shown_->text == text && shown_->condition == condition)
        return;  // shown already

    // Only results of texts that the wanted one contains, with nothing changed since, still hold.
    std::erase_if(results_, [&](const Result& r) {
        return !current(r) || r.condition != condition || text.find(r.text) == std::string::npos;
    });
    for (const Result& r : results_)
        if (r.text == text) {  // typed before: its result again
            ds.ShowFiltered(r.ids);
            shown_ = Result{r.text, r.condition, r.dataStamp, r.changeStamp, {}};
            return;
        }

    // The fewest records to search: the result of a text the wanted one contains (the records
    // shown, or one kept), else every record.
    Scan scan;
    scan.text = text;
    scan.condition = condition;
    scan.dataStamp = ds.DataStamp();
    scan.changeStamp = ds.ChangeStamp();
    const Result* best = nullptr;
    for (const Result& r : results_)
        if (!best || r.ids.size() < best->ids.size())
            best = &r;
    // The records shown are in the order a refilter gives only while nothing was posted since.
    const bool fromShown = shown_ && current(*shown_) && (!shown_->condition || condition) &&
                           text.find(shown_->text) != std::string::npos;
    if (fromShown && (!best || size_t(ds.RecordCount()) <= best->ids.size())) {
        scan.candidates = ds.ShownRecordIds();
        scan.checkCondition = condition && !shown_->condition;
    } else if (best) {
        scan.candidates = best->ids;
    } else {
        scan.candidates = ds.FilterCandidates();
        scan.checkCondition = condition;
    }
    scan.accepted.reserve(std::min<size_t>(scan.candidates.size(), 1 << 16));
    scan_ = std::move(scan);
    if (scan_->candidates.size() > threshold_) {
        slices_.start();
        return;
    }
    for (; scan_->next < scan_->candidates.size(); ++scan_->next)
        if (accepts(scan_->candidates[scan_->next], *scan_))
            scan_->accepted.push_back(scan_->candidates[scan_->next]);
    finish();
}

bool IncrementalFilter::accepts(uint32_t id, const Scan& scan) {
    if (scan.checkCondition && condition_) {
        bool ok = true;
        dataSet_->ReadRecord(int(id), [&] { ok = condition_(*dataSet_); });
        if (!ok)
            return false;
    }
    return texts_.Contains(int(id), scan.text);
}

void IncrementalFilter::runSlice() {
    if (!scan_)
        return;
    if (!dataSet_->Active())
        return scan_.reset();
    if (scan_->dataStamp != dataSet_->DataStamp() || scan_->changeStamp != dataSet_->ChangeStamp())
        return start();  // the records changed under the search: again, on what they are now
    texts_.Use(*dataSet_, fields_);
    QElapsedTimer clock;
    clock.start();
    Scan& scan = *scan_;
    const size_t end = scan.candidates.size();
    while (scan.next < end) {
        const size_t stop = std::min(end, scan.next + 1024);
        for (; scan.next < stop; ++scan.next)
            if (accepts(scan.candidates[scan.next], scan))
                scan.accepted.push_back(scan.candidates[scan.next]);
        if (clock.elapsed() >= kSliceMs)
            break;
    }
    if (scan.next < end)
        slices_.start();
    else
        finish();
}

void IncrementalFilter::finish() {
    Scan scan = std::move(*scan_);
    scan_.reset();
    TClientDataSet& ds = *dataSet_;
    if (!ds.Active())
        return;
    if (scan.dataStamp != ds.DataStamp() || scan.changeStamp != ds.ChangeStamp())
        return start();
    if (ds.State() != TDataSetState::dsBrowse) {
        waiting_ = true;  // showing it now would post or cancel the record being edited
        return;
    }
    ds.ShowFiltered(scan.accepted);
    shown_ = Result{scan.text, scan.condition, scan.dataStamp, scan.changeStamp, {}};
    results_.push_back(Result{scan.text, scan.condition, scan.dataStamp, scan.changeStamp,
                              std::move(scan.accepted)});
}

void IncrementalFilter::Resume() {
    // After the notice that brought it here: the post or cancel under way ends first.
    QTimer::singleShot(0, this, [this] {
        if (waiting_ && dataSet_ && dataSet_->State() == TDataSetState::dsBrowse)
            start();
    });
}

bool IncrementalFilter::Accepts(TClientDataSet& dataSet) {
    if (&dataSet != dataSet_)
        return true;
    if (!rebuiltByDataSet_) {
        rebuiltByDataSet_ = true;
        rebuildDataStamp_ = dataSet.DataStamp();
        rebuildChangeStamp_ = dataSet.ChangeStamp();
    }
    if (targetCondition_ && condition_ && !condition_(dataSet))
        return false;
    if (target_.empty())
        return true;
    const int id = dataSet.CurrentRecordId();
    if (id < 0)
        return true;
    texts_.Use(dataSet, fields_);
    return texts_.Contains(id, target_);
}

void IncrementalFilter::Prepare(TClientDataSet& dataSet, const std::vector<int>& fields) {
    if (dataSet_ && dataSet_ != &dataSet)
        return;  // the filter works on another record set
    dataSet_ = &dataSet;
    if (fields_ != fields) {
        fields_ = fields;
        shown_.reset();
        results_.clear();
    }
    texts_.Use(dataSet, fields);
    prepareStamp_ = dataSet.DataStamp();
    prepareNext_ = 0;
    preparing_.start();
}

void IncrementalFilter::prepareSlice() {
    if (!dataSet_ || dataSet_->DataStamp() != prepareStamp_)
        return;  // new data: the next focus prepares them
    texts_.Use(*dataSet_, fields_);
    QElapsedTimer clock;
    clock.start();
    prepareNext_ = texts_.FoldFrom(prepareNext_, [&] { return clock.elapsed() >= kSliceMs; });
    if (prepareNext_ < texts_.Limit())
        preparing_.start();
}
