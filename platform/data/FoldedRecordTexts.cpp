/*
 * Keeps a folded copy of each record's display texts and renews it when the record is next looked
 * at, not when it changes. Use() comes first and binds the cache to a data set it does not own;
 * Contains() then gets the text through textOf(), which calls fold() when the entry is not folded
 * yet or its revision is out of date.
 */
#include "FoldedRecordTexts.h"

#include "TClientDataSet.h"
#include "TextSearch.h"

#include <QString>

void FoldedRecordTexts::Use(const TClientDataSet& dataSet, const std::vector<int>& fields) {
    if (dataSet_ == &dataSet && dataStamp_ == dataSet.DataStamp() && fieldIndexes_ == fields)
        return;
    dataSet_ = &dataSet;
    dataStamp_ = dataSet.DataStamp();
    fieldIndexes_ = fields;
    fields_.clear();
    for (int f : fields) fields_.push_back(&dataSet.Fields(f));
    arena_.clear();
    arena_.shrink_to_fit();
    entries_.assign(size_t(dataSet.RecordIdLimit()), Entry{});
}

int FoldedRecordTexts::Limit() const {
    // Before Use() the limit is 0, so a FoldFrom() starting at 0 does nothing.
    return dataSet_ ? dataSet_->RecordIdLimit() : 0;
}

void FoldedRecordTexts::fold(int id, Entry& entry) {
    if (arena_.capacity() == 0 && !entries_.empty())
        arena_.reserve(entries_.size() * 48);  // grows from there; avoids the first doublings
    const size_t start = arena_.size();
    dataSet_->ReadRecord(id, [&] {
        for (size_t i = 0; i < fields_.size(); ++i) {
            if (i > 0)
                arena_ += '\0';
            AppendFoldedUtf8(fields_[i]->DisplayText(), arena_);
        }
    });
    entry.offset = uint32_t(start);
    entry.length = uint32_t(arena_.size() - start);
    entry.revision = dataSet_->RecordRevision(id);
    entry.folded = true;
}

std::string_view FoldedRecordTexts::textOf(int id) {
    if (id < 0 || !dataSet_)
        return {};
    if (size_t(id) >= entries_.size())
        entries_.resize(size_t(id) + 1);  // records added since the load
    Entry& entry = entries_[size_t(id)];
    if (!entry.folded || entry.revision != dataSet_->RecordRevision(id))
        fold(id, entry);
    // The view points into arena_, so it must not be kept across another fold(), which may move
    // the arena.
    return std::string_view(arena_.data() + entry.offset, entry.length);
}

bool FoldedRecordTexts::Contains(int id, std::string_view foldedNeedle) {
    if (foldedNeedle.empty())
        return true;
    const std::string_view text = textOf(id);
    const size_t at = text.find(foldedNeedle);
    if (at == std::string_view::npos)
        return false;
    if (foldedNeedle.find('\0') == std::string_view::npos)
        return true;  // a match of a needle without a NUL lies inside one field's text
    // A needle with a NUL in it: only a field's own text counts, never two fields joined.
    const QString needle = QString::fromUtf8(foldedNeedle.data(), qsizetype(foldedNeedle.size()));
    // With the texts "ana" and "rio", a needle of "a", NUL, "r" matches the joined text but
    // neither field, so the answer is false.
    bool found = false;
    dataSet_->ReadRecord(id, [&] {
        for (TField* field : fields_) found = found || ContainsFolded(field->DisplayText(), needle);
    });
    return found;
}
