/*
 * Builds a delta from parsed JSON in one pass, checking shapes and types on the way. Field
 * definitions and changes are read independently, because object members may come in any order;
 * the old and new rows of the changes are gathered into one shared arena and cell list. Once both
 * parts are known, the row width is checked against the field count and the buffers are moved into
 * the packet. The text entry point parses first and then follows the same path. Any failure raises
 * an exception, so no partial delta is returned.
 */
#include "DeltaDecoder.h"

#include "Exception.h"
#include "PacketCodec.h"

#include <QSet>
#include <QString>
#include <vector>

namespace dom = simdjson::dom;

namespace {

[[noreturn]] void fail(const QString& what) {
    throw Exception(QStringLiteral("Pacote de dados inválido: %1").arg(what));
}

QString fromUtf8(std::string_view s) {
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

const char* typeName(dom::element_type t) {
    switch (t) {
        case dom::element_type::ARRAY:
            return "lista";
        case dom::element_type::OBJECT:
            return "objeto";
        case dom::element_type::INT64:
        case dom::element_type::UINT64:
        case dom::element_type::DOUBLE:
            return "número";
        case dom::element_type::STRING:
            return "texto";
        case dom::element_type::BOOL:
            return "lógico";
        case dom::element_type::NULL_VALUE:
            return "nulo";
    }
    return "?";
}

// The exact type must match: null does not pass for text or for a list. The conversions in
// objectOf and arrayOf rely on this check, so a mismatch gives this message rather than simdjson's
// own error.
void expect(const dom::element& v, dom::element_type type, const char* what, const char* kind) {
    if (v.type() != type)
        fail(QStringLiteral("%1 deve ser %2, veio %3.")
                 .arg(QString::fromUtf8(what), QString::fromUtf8(kind),
                      QString::fromUtf8(typeName(v.type()))));
}

dom::object objectOf(const dom::element& v, const char* what) {
    expect(v, dom::element_type::OBJECT, what, "um objeto");
    return dom::object(v);
}

dom::array arrayOf(const dom::element& v, const char* what) {
    expect(v, dom::element_type::ARRAY, what, "uma lista");
    return dom::array(v);
}

// Members other than "name" and "size" are ignored, and a field without "size" keeps the default
// of PacketField. Names must be non-empty and unique, compared with case.
std::vector<PacketField> decodeFields(const dom::element& v) {
    std::vector<PacketField> fields;
    QSet<QString> names;  // a hash: a hostile packet may bring very many fields
    for (dom::element fv : arrayOf(v, "\"fields\"")) {
        PacketField field;
        bool named = false;
        for (dom::key_value_pair member : objectOf(fv, "Cada campo")) {
            if (member.key == "name") {
                expect(member.value, dom::element_type::STRING, "O nome do campo", "um texto");
                field.name = fromUtf8(std::string_view(member.value));
                named = true;
            } else if (member.key == "size") {
                int64_t size = 0;
                const auto t = member.value.type();
                // Any numeric type passes here so that a fraction such as 2.5 gets the message
                // about integers below, not the one about the type.
                if (t != dom::element_type::INT64 && t != dom::element_type::UINT64 &&
                    t != dom::element_type::DOUBLE)
                    fail(QStringLiteral("o tamanho do campo deve ser um número."));
                // get_int64 reports an error for a fraction or a number too large for 64 bits. The
                // shift binds before the comparison, so the highest size accepted is 1073741824,
                // which fits in an int.
                if (member.value.get_int64().get(size) || size < 0 || size > 1 << 30)
                    fail(QStringLiteral("o tamanho do campo deve ser um inteiro não negativo."));
                field.size = int(size);
            }
        }
        if (!named || field.name.isEmpty())
            fail(QStringLiteral("o campo %1 não tem nome.").arg(fields.size() + 1));
        if (names.contains(field.name))
            fail(QStringLiteral("o campo \"%1\" aparece mais de uma vez.").arg(field.name));
        names.insert(field.name);
        fields.push_back(std::move(field));
    }
    return fields;
}

// Collects the rows of the changes into one packet's arena and cells; every row has the width
// of the first, checked against the fields at the end.
struct Rows {
    std::string arena;
    std::vector<DataPacket::Cell> cells;
    size_t count = 0;
    int64_t width = -1;

    // Appends one row and returns its index. For ["01", null, "x"] as the first row, the arena
    // becomes 01x, the cells are (0, 2), null and (2, 1), the width is set to 3 and the result is
    // 0.
    int64_t add(const dom::element& v) {
        const size_t before = cells.size();
        size_t column = 0;
        for (dom::element value : arrayOf(v, "Cada registro")) {
            ++column;
            if (value.is_null()) {
                // The null cell holds the column's place, so later values stay under their own
                // fields.
                cells.push_back(DataPacket::Cell{});
                continue;
            }
            if (!value.is_string())
                fail(QStringLiteral("o valor %1 do registro %2 deve ser texto ou nulo, veio %3.")
                         .arg(column)
                         .arg(count + 1)
                         .arg(QString::fromUtf8(typeName(value.type()))));
            const std::string_view s(value);
            // The same limit as in DataPacket::setValue: past it an offset would not fit in 32
            // bits, or a length could read as null.
            if (arena.size() + s.size() >= DataPacket::Cell::kNull)
                fail(QStringLiteral("os valores excedem o tamanho máximo."));
            cells.push_back(DataPacket::Cell{uint32_t(arena.size()), uint32_t(s.size())});
            arena.append(s);
        }
        const int64_t n = int64_t(cells.size() - before);
        // The first row sets the width, since the fields may not have been read yet; an empty
        // first row sets it to 0.
        if (width < 0)
            width = n;
        else if (n != width)
            fail(QStringLiteral("o registro %1 tem %2 valores, esperados %3.")
                     .arg(count + 1)
                     .arg(n)
                     .arg(width));
        return int64_t(count++);
    }
};

// Rows are stored as soon as "old" or "new" is met, because "op" may come after them; whether they
// suit the operation is decided after the loop. The number counts from 1 and serves the messages.
DeltaPacket::Change decodeChange(const dom::element& cv, Rows& rows, size_t number) {
    DeltaPacket::Change change{DeltaPacket::Op::Insert, -1, -1};
    QString op;
    for (dom::key_value_pair member : objectOf(cv, "Cada alteração")) {
        if (member.key == "op") {
            expect(member.value, dom::element_type::STRING, "A operação", "um texto");
            op = fromUtf8(std::string_view(member.value));
        } else if (member.key == "old") {
            change.oldRow = rows.add(member.value);
        } else if (member.key == "new") {
            change.newRow = rows.add(member.value);
        }
    }
    // A missing "op" leaves the text empty and ends in the unknown operation error.
    if (op == u"insert")
        change.op = DeltaPacket::Op::Insert;
    else if (op == u"modify")
        change.op = DeltaPacket::Op::Modify;
    else if (op == u"delete")
        change.op = DeltaPacket::Op::Delete;
    else
        fail(QStringLiteral("a alteração %1 tem a operação desconhecida \"%2\".")
                 .arg(number)
                 .arg(op));
    const bool needOld = change.op != DeltaPacket::Op::Insert;
    const bool needNew = change.op != DeltaPacket::Op::Delete;
    // The match is exact both ways: an insert must have only the new row, a delete only the old
    // one, a modify both. An insert that also brings an old row is refused.
    if (needOld != (change.oldRow >= 0) || needNew != (change.newRow >= 0))
        fail(QStringLiteral("a alteração %1 (\"%2\") não tem os registros esperados.")
                 .arg(number)
                 .arg(op));
    return change;
}

}  // namespace

namespace DeltaDecoder {

DeltaPacket decode(const dom::element& value) {
    std::vector<PacketField> fields;
    Rows rows;
    std::vector<DeltaPacket::Change> changes;
    bool haveFields = false, haveChanges = false;
    for (dom::key_value_pair member : objectOf(value, "O pacote de alterações")) {
        if (member.key == "fields") {
            fields = decodeFields(member.value);
            haveFields = true;
        } else if (member.key == "changes") {
            haveChanges = true;
            for (dom::element cv : arrayOf(member.value, "\"changes\""))
                changes.push_back(decodeChange(cv, rows, changes.size() + 1));
        }
    }
    if (!haveFields || !haveChanges)
        fail(QStringLiteral("esperado um objeto com \"fields\" e \"changes\"."));
    // This can only be checked here, as "changes" may come before "fields". Equal width also makes
    // the row indexes valid: row r starts at cell r * field count.
    if (rows.count > 0 && rows.width != int64_t(fields.size()))
        fail(QStringLiteral("os registros têm %1 valores, mas o pacote tem %2 campos.")
                 .arg(rows.width)
                 .arg(fields.size()));
    // Empty rows with an empty field list pass the width check as 0 equals 0, yet rowCount() would
    // be 0 and the changes would point at rows that do not exist.
    if (fields.empty() && rows.count > 0)
        fail(QStringLiteral("há registros, mas nenhum campo."));
    DeltaPacket delta(std::move(fields));
    delta.rows().mutableArena() = std::move(rows.arena);
    delta.rows().mutableCells() = std::move(rows.cells);
    for (const auto& c : changes) delta.addChange(c);
    return delta;
}

}  // namespace DeltaDecoder

namespace PacketCodec {

DeltaPacket decodeDelta(std::string_view json) {
    // One parser per thread reuses its buffers between calls. The parsed elements live in it only
    // until the next parse, which is fine because decoding copies names and values into the delta.
    thread_local dom::parser parser;
    dom::element root;
    if (const auto error = parser.parse(json.data(), json.size()).get(root))
        fail(QStringLiteral("JSON malformado (%1).")
                 .arg(QString::fromUtf8(simdjson::error_message(error))));
    return DeltaDecoder::decode(root);
}

}  // namespace PacketCodec
