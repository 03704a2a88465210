/*
 * Words each refusal of a packet and raises it, and keeps the out-of-line part of collecting rows.
 * The checks end in fail(), which never returns, so code after a check can rely on what it tested.
 * Rows and columns are counted from 0 inside and from 1 in the messages.
 */
#include "PacketRules.h"

#include "Exception.h"

namespace PacketRules {

namespace {

const char* nameOf(Kind kind) {
    switch (kind) {
        case Kind::Array:
            return "lista";
        case Kind::Object:
            return "objeto";
        case Kind::Number:
            return "número";
        case Kind::String:
            return "texto";
        case Kind::Boolean:
            return "lógico";
        case Kind::Null:
            return "nulo";
    }
    return "?";
}

// The default answers for String, so a wanted kind beyond these three needs its own case, or the
// message would ask for text.
const char* wantedOf(Kind kind) {
    switch (kind) {
        case Kind::Object:
            return "um objeto";
        case Kind::Array:
            return "uma lista";
        default:
            return "um texto";
    }
}

}  // namespace

void fail(const QString& what) {
    throw Exception(QStringLiteral("Pacote de dados inválido: %1").arg(what));
}

void expect(Kind actual, Kind wanted, const char* what) {
    if (actual != wanted)
        fail(QStringLiteral("%1 deve ser %2, veio %3.")
                 .arg(QString::fromUtf8(what), QString::fromUtf8(wantedOf(wanted)),
                      QString::fromUtf8(nameOf(actual))));
}

int fieldSize(Kind kind, std::optional<int64_t> whole) {
    if (kind != Kind::Number)
        fail(QStringLiteral("o tamanho do campo deve ser um número."));
    // whole is tested before it is read; the limit, 1073741824, is itself accepted and fits the
    // int returned below.
    if (!whole || *whole < 0 || *whole > 1 << 30)
        fail(QStringLiteral("o tamanho do campo deve ser um inteiro não negativo."));
    return int(*whole);
}

void FieldList::add(PacketField field, bool named) {
    if (!named || field.name.isEmpty())
        fail(QStringLiteral("o campo %1 não tem nome.").arg(fields_.size() + 1));
    if (names_.contains(field.name))
        fail(QStringLiteral("o campo \"%1\" aparece mais de uma vez.").arg(field.name));
    // The name goes into the set before the move below empties the field.
    names_.insert(field.name);
    fields_.push_back(std::move(field));
}

void RowSink::reserveCells(size_t count, size_t jsonSize) {
    // Dividing first keeps the product from overflowing: 1000 bytes of JSON reserve 750 more.
    arena.reserve(arena.size() + jsonSize / 4 * 3);
    cells.reserve(cells.size() + count);
}

void RowSink::reserveFor(size_t jsonSize) {
    // Unescaped values are never longer than their JSON text; most of a packet is values.
    arena.reserve(arena.size() + jsonSize / 4 * 3);
    cells.reserve(cells.size() + jsonSize / 16);
}

void RowSink::refuseValue(Kind kind, size_t column) const {
    fail(QStringLiteral("o valor %1 do registro %2 deve ser texto ou nulo, veio %3.")
             .arg(column + 1)
             .arg(rows + 1)
             .arg(QString::fromUtf8(nameOf(kind))));
}

void RowSink::refuseSize() const {
    fail(QStringLiteral("os valores excedem o tamanho máximo."));
}

void RowSink::refuseWidth(int64_t values) const {
    fail(QStringLiteral("o registro %1 tem %2 valores, esperados %3.")
             .arg(rows + 1)
             .arg(values)
             .arg(width));
}

void RowSink::checkWidth(size_t fieldCount) const {
    if (rows > 0 && width != int64_t(fieldCount))
        fail(QStringLiteral("os registros têm %1 valores, mas o pacote tem %2 campos.")
                 .arg(width)
                 .arg(fieldCount));
    // Only rows of no values get here, since any other width already failed against 0.
    if (fieldCount == 0 && rows > 0)
        fail(QStringLiteral("há registros, mas nenhum campo."));
}

// Shrinking may copy the whole buffer, so moderate slack stays: an arena of 80000 bytes is left
// alone up to a capacity of 94096. Cells hold offsets, so they survive the arena's move.
void RowSink::finish() {
    if (arena.capacity() > arena.size() + arena.size() / 8 + 4096)
        arena.shrink_to_fit();
    if (cells.capacity() > cells.size() + cells.size() / 8 + 512)
        cells.shrink_to_fit();
}

}  // namespace PacketRules
