#pragma once

#include "DataPacket.h"

#include <QString>
#include <functional>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <vector>

namespace PacketCodec {
class AnswerDecoder;
}

// The packet of an answer while the answer is still arriving: the decoder appends rows on the
// thread that receives the answer, a view reads them on another (the grid on the UI thread).
// The decoder writes new rows past the published ones into room it made beforehand, so the
// rows a reader sees never move while it reads them; a reader holds the lock shared while it
// copies a row, the decoder holds it alone only to publish rows and to move the buffers to
// larger ones. Only whole rows of the fields' width are readable; rowCount() grows as batches
// are published, and falls back to 0 when a call starts over (another attempt). The decoder
// moves the packet out at the end (PacketCodec::AnswerDecoder::finish); what the view saw is
// then gone from here.
class ArrivingRows {
public:
    ArrivingRows() = default;
    ArrivingRows(const ArrivingRows&) = delete;
    ArrivingRows& operator=(const ArrivingRows&) = delete;

    std::vector<PacketField> fields() const;  // empty until the answer's fields are read
    size_t rowCount() const;
    // The values of one row, one per field (null as nullopt); empty when row is not readable.
    std::vector<std::optional<QString>> row(size_t row) const;

    // Drops the rows (a call that failed on the way); the fields stay.
    void clear();

    // Called on the decoding thread, outside the lock, after rows were published or the rows
    // were dropped; set and cleared on any thread. The call must not wait for the reader.
    void setOnChange(std::function<void()> onChange);

private:
    friend class PacketCodec::AnswerDecoder;
    void notify();

    // Publishes where the rows are; with the lock held alone.
    void publish(size_t rows) {
        rows_ = rows;
        arenaData_ = arena_.data();
        cellsData_ = cells_.data();
    }

    mutable std::shared_mutex mutex_;
    std::vector<PacketField> fields_;
    // The decoder's buffers: used by the decoding thread only, read by others through the
    // published pointers below, under the lock.
    std::string arena_;
    std::vector<DataPacket::Cell> cells_;
    size_t rows_ = 0;  // published: whole rows of fields_.size() cells
    const char* arenaData_ = nullptr;
    const DataPacket::Cell* cellsData_ = nullptr;
    std::mutex notifyMutex_;  // guards onChange_, apart from the rows
    std::function<void()> onChange_;
};
