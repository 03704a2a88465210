/*
 * Other threads copy out the fields, the row count or a single row while decoding goes on, each
 * read under a shared lock. Dropping the rows takes that lock alone, and the change callback has
 * its own mutex.
 */
#include "ArrivingRows.h"

std::vector<PacketField> ArrivingRows::fields() const {
    std::shared_lock lock(mutex_);
    return fields_;
}

size_t ArrivingRows::rowCount() const {
    std::shared_lock lock(mutex_);
    return rows_;
}

std::vector<std::optional<QString>> ArrivingRows::row(size_t row) const {
    std::vector<std::optional<QString>> values;
    std::shared_lock lock(mutex_);
    if (row >= rows_)
        return values;
    const size_t n = fields_.size();
    values.reserve(n);
    const DataPacket::Cell* cells = cellsData_ + row * n;
    for (size_t f = 0; f < n; ++f) {
        if (cells[f].isNull())
            values.emplace_back();
        else
            values.emplace_back(
                QString::fromUtf8(arenaData_ + cells[f].offset, qsizetype(cells[f].length)));
    }
    return values;
}

void ArrivingRows::setOnChange(std::function<void()> onChange) {
    std::lock_guard lock(notifyMutex_);
    onChange_ = std::move(onChange);
}

// The mutex is held during the call: setOnChange waits for a running callback, and a callback must
// not call setOnChange itself.
void ArrivingRows::notify() {
    std::lock_guard lock(notifyMutex_);
    if (onChange_)
        onChange_();
}

void ArrivingRows::clear() {
    {
        std::unique_lock lock(mutex_);
        if (rows_ == 0 && cells_.empty())
            return;
        arena_ = std::string();
        cells_ = std::vector<DataPacket::Cell>();
        publish(0);
    }
    // The row lock is released by now, so the callback can read rowCount() or row() without
    // deadlocking.
    notify();
}
