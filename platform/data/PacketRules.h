#pragma once

#include "DataPacket.h"

#include <QSet>
#include <QString>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// What the JSON text of a packet or a delta must hold to be read, and the words of each refusal.
// The two readers (PacketCodec's, over a text read as it goes, and DeltaDecoder's, over a
// document already parsed) tell this code what they meet, so that the client and the server
// accept exactly the same packets.
namespace PacketRules {

// The kinds of JSON value, as each reader's parser tells them.
enum class Kind { Array, Object, Number, String, Boolean, Null };

// Raises Exception "Pacote de dados inválido: <what>".
[[noreturn]] void fail(const QString& what);

// Refuses a value of another kind than wanted (Object, Array or String): "<what> deve ser um
// objeto, veio texto."
void expect(Kind actual, Kind wanted, const char* what);

// A field's "size": a number (kind) that is a whole number from 0 to 2^30 (whole, when the
// parser could read it as one).
int fieldSize(Kind kind, std::optional<int64_t> whole);

// The fields of a packet, each added once read: every field is named, and no name comes twice.
class FieldList {
public:
    void add(PacketField field, bool named);
    std::vector<PacketField> take() { return std::move(fields_); }

private:
    std::vector<PacketField> fields_;
    QSet<QString> names_;  // a hash: a hostile packet may bring very many fields
};

// Collects rows into one arena and a flat cell vector (its own, or those it is given). The
// field count may not be known yet (rows before the fields), so each row's length is checked
// against the first row's and, once the fields are known, against their count (checkWidth).
struct RowSink {
    RowSink() : arena(ownArena), cells(ownCells) {}
    RowSink(std::string& intoArena, std::vector<DataPacket::Cell>& intoCells)
        : arena(intoArena), cells(intoCells) {}
    RowSink(const RowSink&) = delete;
    RowSink& operator=(const RowSink&) = delete;

    std::string ownArena;
    std::vector<DataPacket::Cell> ownCells;
    std::string& arena;
    std::vector<DataPacket::Cell>& cells;
    size_t rows = 0;
    int64_t width = -1;  // values per row, -1 until known

    void reserveCells(size_t count, size_t jsonSize);
    void reserveFor(size_t jsonSize);

    // A row is its beginRow(), a value() for each of its values (text the value's, when it is
    // a string; column from 0), and its endRow(), which gives the row's index.
    // Inline: they run for every value of a large answer.
    size_t beginRow() const { return cells.size(); }
    void value(Kind kind, std::string_view text, size_t column) {
        if (kind == Kind::Null) {
            cells.push_back(DataPacket::Cell{});
            return;
        }
        if (kind != Kind::String)
            refuseValue(kind, column);
        if (arena.size() + text.size() >= DataPacket::Cell::kNull)
            refuseSize();
        cells.push_back(DataPacket::Cell{uint32_t(arena.size()), uint32_t(text.size())});
        arena.append(text);
    }
    size_t endRow(size_t begun) {
        const int64_t n = int64_t(cells.size() - begun);
        if (width < 0)
            width = n;
        else if (n != width)
            refuseWidth(n);
        return rows++;
    }

    void checkWidth(size_t fieldCount) const;
    // Gives back what an estimate over-reserved, so that a loaded packet holds about its size.
    void finish();

private:
    [[noreturn]] void refuseValue(Kind kind, size_t column) const;
    [[noreturn]] void refuseSize() const;
    [[noreturn]] void refuseWidth(int64_t values) const;
};

}  // namespace PacketRules
