#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

// The visible records of a record set in their current order, as slot numbers. The list is
// kept in blocks so that inserting or removing one record touches a block, not the whole list
// (a post on 100,000 records costs what it costs on 1,000); reading by position is a binary
// search over the blocks' starting positions.
//
// Copies share their blocks until one side changes a block (copy on write), so a copy taken
// as the order to go back to costs a pointer per block, not a slot per record.
class RecordOrder {
public:
    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    uint32_t operator[](size_t pos) const;

    void insert(size_t pos, uint32_t slot);  // pos in 0..size()
    void erase(size_t pos);
    void assign(const std::vector<uint32_t>& ids);
    void clear();
    std::vector<uint32_t> toVector() const;
    int64_t find(uint32_t slot) const;  // position, or -1

    // Calls f(slot) for every record in order; f returning false stops the walk. Returns the
    // position where it stopped, or size().
    template <typename F>
    size_t walk(F&& f) const {
        size_t pos = 0;
        for (const auto& block : blocks_)
            for (uint32_t slot : *block) {
                if (!f(slot))
                    return pos;
                ++pos;
            }
        return pos;
    }

    size_t memoryBytes() const;  // blocks shared with a copy count for both

private:
    using Block = std::vector<uint32_t>;
    static constexpr size_t kBlock = 2048;
    size_t blockOf(size_t pos) const;  // the block holding pos (pos < size())
    Block& writable(size_t block);     // unshares the block first
    void renumberFrom(size_t block);

    std::vector<std::shared_ptr<Block>> blocks_;
    std::vector<size_t> starts_;  // position of each block's first record
    size_t size_ = 0;
};
