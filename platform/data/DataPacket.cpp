/*
 * Stores and compares rows as cells that point into one byte arena, laid out row after row, so a
 * cell's place is row * field count + field. A row is first appended as nulls and then filled,
 * each value going to the arena's end. Reads return views into the arena, which a later write may
 * invalidate. Row and field indexes are not checked here. Equality of packets and deltas goes by
 * content, not by arena position.
 */
#include "DataPacket.h"

#include "Exception.h"

int DataPacket::fieldIndex(const QString& name) const {
    for (size_t i = 0; i < fields_.size(); ++i)
        if (fields_[i].name == name)
            return int(i);
    return -1;
}

std::string_view DataPacket::value(size_t row, int field) const {
    const Cell& c = cell(row, field);
    if (c.isNull())
        return {};
    return std::string_view(arena_.data() + c.offset, c.length);
}

QString DataPacket::text(size_t row, int field) const {
    const std::string_view v = value(row, field);
    return QString::fromUtf8(v.data(), qsizetype(v.size()));
}

size_t DataPacket::appendRow() {
    // Without fields a row would add no cells, and rowCount() would stay 0.
    if (fields_.empty())
        throw Exception(QStringLiteral("O pacote de dados não tem campos."));
    const size_t row = rowCount();
    cells_.resize(cells_.size() + fields_.size());
    return row;
}

void DataPacket::setValue(size_t row, int field, std::string_view utf8) {
    // Keeping the whole arena below kNull lets offset and length fit in 32 bits and keeps a real
    // length from equalling the null marker.
    if (arena_.size() + utf8.size() >= Cell::kNull)
        throw Exception(QStringLiteral("O pacote de dados excede o tamanho máximo."));
    Cell& c = cells_[row * fields_.size() + size_t(field)];
    c.offset = uint32_t(arena_.size());
    c.length = uint32_t(utf8.size());
    // Replacing "ab" with "abc" points the cell at three new bytes; the old two stay in the arena,
    // unused.
    arena_.append(utf8);
}

void DataPacket::setValue(size_t row, int field, const std::optional<QString>& value) {
    if (value)
        setValue(row, field, *value);
    else
        setNull(row, field);
}

void DataPacket::setNull(size_t row, int field) {
    // Only the cell is reset; bytes it pointed to remain in the arena.
    cells_[row * fields_.size() + size_t(field)] = Cell{};
}

size_t DataPacket::byteSize() const {
    size_t names = 0;
    for (const PacketField& f : fields_)
        names += sizeof(PacketField) + size_t(f.name.size()) * sizeof(QChar);
    // Capacity, not size, is counted for the arena and cells, since reserved room is held memory
    // too.
    return sizeof(*this) + names + arena_.capacity() + cells_.capacity() * sizeof(Cell);
}

bool DataPacket::operator==(const DataPacket& other) const {
    if (fields_.size() != other.fields_.size() || cells_.size() != other.cells_.size())
        return false;
    for (size_t i = 0; i < fields_.size(); ++i)
        if (fields_[i].name != other.fields_[i].name || fields_[i].size != other.fields_[i].size)
            return false;
    // Compare by value: two packets with the same content may lay out their arenas differently.
    const size_t rows = rowCount();
    for (size_t r = 0; r < rows; ++r)
        for (int f = 0; f < fieldCount(); ++f) {
            // Null and empty text both read as an empty view, so value() alone would call them
            // equal.
            if (isNull(r, f) != other.isNull(r, f))
                return false;
            if (value(r, f) != other.value(r, f))
                return false;
        }
    return true;
}

bool DeltaPacket::operator==(const DeltaPacket& other) const {
    if (changes_.size() != other.changes_.size() || fields().size() != other.fields().size())
        return false;
    for (size_t i = 0; i < fields().size(); ++i)
        if (fields()[i].name != other.fields()[i].name ||
            fields()[i].size != other.fields()[i].size)
            return false;
    const int n = rows_.fieldCount();
    // Row indexes may differ between equal deltas: row 0 here can match row 2 there. Only a
    // negative index, meaning no row, must be negative on both sides.
    auto sameRow = [&](int64_t a, int64_t b) {
        if ((a < 0) != (b < 0))
            return false;
        if (a < 0)
            return true;
        for (int f = 0; f < n; ++f)
            if (rows_.isNull(size_t(a), f) != other.rows_.isNull(size_t(b), f) ||
                rows_.value(size_t(a), f) != other.rows_.value(size_t(b), f))
                return false;
        return true;
    };
    for (size_t i = 0; i < changes_.size(); ++i) {
        const Change& a = changes_[i];
        const Change& b = other.changes_[i];
        if (a.op != b.op || !sameRow(a.oldRow, b.oldRow) || !sameRow(a.newRow, b.newRow))
            return false;
    }
    return true;
}
