#pragma once

#include <QString>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// A data packet: named string fields and rows of values, each value null or a UTF-8 string.
// Values live in one byte arena and each cell is an (offset, length) pair, so a packet of
// 100,000 rows costs a handful of allocations; the record set adopts the same layout.
//
// Wire form (JSON):
//   {"fields": [{"name": "CDEMPRESA", "size": 2}, ...], "rows": [["01", null, ...], ...]}
struct PacketField {
    QString name;
    int size = 20;
};

class DataPacket {
public:
    struct Cell {
        static constexpr uint32_t kNull = 0xFFFFFFFFu;
        uint32_t offset = 0;
        uint32_t length = kNull;
        bool isNull() const { return length == kNull; }
    };

    DataPacket() = default;
    explicit DataPacket(std::vector<PacketField> fields) : fields_(std::move(fields)) {}

    const std::vector<PacketField>& fields() const { return fields_; }
    int fieldCount() const { return int(fields_.size()); }
    int fieldIndex(const QString& name) const;  // -1 when absent; exact name match

    size_t rowCount() const { return fields_.empty() ? 0 : cells_.size() / fields_.size(); }
    bool isNull(size_t row, int field) const { return cell(row, field).isNull(); }
    std::string_view value(size_t row, int field) const;  // empty view for null
    QString text(size_t row, int field) const;            // null reads as the empty text

    // Row building: appendRow() adds a row of nulls, then setValue/setNull fill it.
    size_t appendRow();
    void setValue(size_t row, int field, std::string_view utf8);
    void setValue(size_t row, int field, const QString& value) {
        setValue(row, field, value.toUtf8());
    }
    void setValue(size_t row, int field, const QByteArray& utf8) {
        setValue(row, field, std::string_view(utf8.constData(), size_t(utf8.size())));
    }
    void setValue(size_t row, int field, const std::optional<QString>& value);
    void setNull(size_t row, int field);

    // Raw access for the record set and the codec.
    const Cell& cell(size_t row, int field) const {
        return cells_[row * fields_.size() + size_t(field)];
    }
    const std::string& arena() const { return arena_; }
    const std::vector<Cell>& cells() const { return cells_; }
    std::string& mutableArena() { return arena_; }
    std::vector<Cell>& mutableCells() { return cells_; }

    size_t byteSize() const;  // memory held by the packet's buffers

    bool operator==(const DataPacket& other) const;

private:
    std::vector<PacketField> fields_;
    std::string arena_;
    std::vector<Cell> cells_;
};

// The pending changes of a record set. Rows are kept in a DataPacket with the same fields.
//   {"fields": [...], "changes": [{"op": "insert", "new": ROW},
//                                 {"op": "modify", "old": ROW, "new": ROW},
//                                 {"op": "delete", "old": ROW}]}
class DeltaPacket {
public:
    enum class Op { Insert, Modify, Delete };
    struct Change {
        Op op;
        int64_t oldRow = -1;  // index into rows(), -1 when absent
        int64_t newRow = -1;
    };

    DeltaPacket() = default;
    explicit DeltaPacket(std::vector<PacketField> fields) : rows_(std::move(fields)) {}

    const std::vector<PacketField>& fields() const { return rows_.fields(); }
    const DataPacket& rows() const { return rows_; }
    DataPacket& rows() { return rows_; }
    const std::vector<Change>& changes() const { return changes_; }
    void addChange(Change change) { changes_.push_back(change); }
    bool empty() const { return changes_.empty(); }

    bool operator==(const DeltaPacket& other) const;

private:
    DataPacket rows_;
    std::vector<Change> changes_;
};
