#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class TClientDataSet;
class TField;

// The display texts of a record set's records in some of its fields, folded for searching
// (FoldForSearch) and kept per record id as UTF-8: each record is folded once per load and again
// after it changes (its revision), not on every search. What a filter box searches on every key.
class FoldedRecordTexts {
public:
    // Starts over when the data set, its data (a load) or the fields differ from the last use.
    void Use(const TClientDataSet& dataSet, const std::vector<int>& fields);
    // Whether one of the record's texts contains the folded needle (UTF-8; empty: every record).
    bool Contains(int id, std::string_view foldedNeedle);
    // Folds the records not folded yet, from id `from` on, until `until` returns true (asked
    // every few records); returns the id where it stopped (RecordIdLimit when all are folded).
    template <typename Until>
    int FoldFrom(int from, Until until);
    int Limit() const;
    size_t memoryBytes() const { return arena_.capacity() + entries_.capacity() * sizeof(Entry); }

private:
    struct Entry {
        uint32_t offset = 0;
        uint32_t length = 0;
        uint32_t revision = 0;
        bool folded = false;
    };
    std::string_view textOf(int id);
    void fold(int id, Entry& entry);

    const TClientDataSet* dataSet_ = nullptr;
    uint64_t dataStamp_ = 0;
    std::vector<int> fieldIndexes_;
    std::vector<TField*> fields_;
    // The folded texts one after the other, a record's fields separated by a NUL; a record folded
    // again goes to the end (its old bytes stay until the next load).
    std::string arena_;
    std::vector<Entry> entries_;
};

template <typename Until>
int FoldedRecordTexts::FoldFrom(int from, Until until) {
    const int limit = Limit();
    for (int id = from; id < limit; ++id) {
        if ((id & 255) == 0 && id != from && until())
            return id;
        textOf(id);
    }
    return limit;
}
