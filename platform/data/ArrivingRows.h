#pragma once

#include "DataPacket.h"

#include <QString>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

namespace PacketCodec {
class AnswerDecoder;
}

// The packet of an answer while the answer is still arriving: the decoder appends rows on the
// thread that receives the answer, a view reads them on another (the grid on the UI thread).
// One mutex guards the fields and the rows: the decoder holds it while it appends a batch of
// rows (which may move the buffers), a reader while it reads one row. Only whole rows of the
// fields' width are readable; rowCount() grows as batches are published, and falls back to 0
// when a call starts over (another attempt). The decoder moves the packet out at the end
// (PacketCodec::AnswerDecoder::finish); what the view saw is then gone from here.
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

    mutable std::mutex mutex_;
    std::vector<PacketField> fields_;
    std::string arena_;
    std::vector<DataPacket::Cell> cells_;
    size_t rows_ = 0;         // published: whole rows of fields_.size() cells
    std::mutex notifyMutex_;  // guards onChange_, apart from the rows
    std::function<void()> onChange_;
};
