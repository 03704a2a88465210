/*
 * Keeps three members in step: the blocks, the starting position of each, and the total count. An
 * edit finds its block, unshares it through writable(), changes it, then calls renumberFrom() so
 * that later lookups by position stay correct. Reads go through blockOf() or run over the blocks
 * in order.
 */
#include "RecordOrder.h"

#include <algorithm>

size_t RecordOrder::blockOf(size_t pos) const {
    // The first start greater than pos belongs to the next block: with starts 0 and 2048, pos 2047
    // gives block 0 and pos 2048 block 1.
    const auto it = std::upper_bound(starts_.begin(), starts_.end(), pos);
    return size_t(it - starts_.begin()) - 1;
}

uint32_t RecordOrder::operator[](size_t pos) const {
    const size_t b = blockOf(pos);
    return (*blocks_[b])[pos - starts_[b]];
}

RecordOrder::Block& RecordOrder::writable(size_t block) {
    std::shared_ptr<Block>& p = blocks_[block];
    // Other holders keep the old block; only this order's pointer moves to the duplicate.
    if (p.use_count() > 1)
        p = std::make_shared<Block>(*p);
    return *p;
}

void RecordOrder::renumberFrom(size_t block) {
    starts_.resize(blocks_.size());
    // Relies on the entries before block being correct already.
    size_t start = block == 0 ? 0 : starts_[block - 1] + blocks_[block - 1]->size();
    for (size_t b = block; b < blocks_.size(); ++b) {
        starts_[b] = start;
        start += blocks_[b]->size();
    }
}

void RecordOrder::insert(size_t pos, uint32_t slot) {
    if (blocks_.empty()) {
        blocks_.push_back(std::make_shared<Block>(1, slot));
        starts_.assign(1, 0);
        size_ = 1;
        return;
    }
    // Past the end goes into the last block; elsewhere into the block holding pos.
    const size_t b = pos >= size_ ? blocks_.size() - 1 : blockOf(pos);
    Block& block = writable(b);
    block.insert(block.begin() + int64_t(std::min(pos - starts_[b], block.size())), slot);
    ++size_;
    // A block of 4097 splits into 2048 and 2049, leaving both room to grow before the next split.
    if (block.size() > 2 * kBlock) {
        auto tail = std::make_shared<Block>(block.begin() + int64_t(kBlock), block.end());
        block.resize(kBlock);
        block.shrink_to_fit();
        blocks_.insert(blocks_.begin() + int64_t(b) + 1, std::move(tail));
    }
    renumberFrom(b);
}

void RecordOrder::erase(size_t pos) {
    const size_t b = blockOf(pos);
    Block& block = writable(b);
    block.erase(block.begin() + int64_t(pos - starts_[b]));
    --size_;
    // If the last block goes, renumberFrom() only trims starts_.
    if (block.empty())
        blocks_.erase(blocks_.begin() + int64_t(b));
    renumberFrom(b);
}

void RecordOrder::assign(const std::vector<uint32_t>& ids) {
    blocks_.clear();
    // 5000 ids make blocks of 2048, 2048 and 904; no ids, no blocks.
    for (size_t i = 0; i < ids.size(); i += kBlock)
        blocks_.push_back(std::make_shared<Block>(
            ids.begin() + int64_t(i), ids.begin() + int64_t(std::min(i + kBlock, ids.size()))));
    size_ = ids.size();
    renumberFrom(0);
}

void RecordOrder::clear() {
    blocks_.clear();
    blocks_.shrink_to_fit();
    starts_.clear();
    starts_.shrink_to_fit();
    size_ = 0;
}

std::vector<uint32_t> RecordOrder::toVector() const {
    std::vector<uint32_t> out;
    out.reserve(size_);
    for (const auto& block : blocks_) out.insert(out.end(), block->begin(), block->end());
    return out;
}

int64_t RecordOrder::find(uint32_t slot) const {
    // Linear in the records, as slots are not sorted by number.
    const size_t pos = walk([slot](uint32_t s) { return s != slot; });
    return pos == size_ ? -1 : int64_t(pos);
}

size_t RecordOrder::memoryBytes() const {
    size_t bytes =
        blocks_.capacity() * sizeof(std::shared_ptr<Block>) + starts_.capacity() * sizeof(size_t);
    for (const auto& block : blocks_) bytes += sizeof(Block) + block->capacity() * sizeof(uint32_t);
    return bytes;
}
