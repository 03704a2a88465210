/*
 * Builds a DeltaPacket from a JSON object with "fields" and "changes", taking the members in any
 * order and passing over keys it does not know. Parser types are first mapped to PacketRules
 * kinds, so the rules work without knowing the parser. The old and new rows of all changes go into
 * one RowSink and a change keeps just their indexes; the sink's buffers move into the packet at
 * the end. decodeDelta() parses text and then takes the same path as a caller holding a parsed
 * element.
 */
#include "DeltaDecoder.h"

#include "Exception.h"
#include "PacketCodec.h"
#include "PacketRules.h"

#include <QString>
#include <vector>

namespace dom = simdjson::dom;
using PacketRules::fail;
using PacketRules::Kind;

namespace {

QString fromUtf8(std::string_view s) {
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

// simdjson's three number types become one kind; whether a number is whole is settled in
// decodeFields().
Kind kindOf(const dom::element& v) {
    switch (v.type()) {
        case dom::element_type::ARRAY:
            return Kind::Array;
        case dom::element_type::OBJECT:
            return Kind::Object;
        case dom::element_type::INT64:
        case dom::element_type::UINT64:
        case dom::element_type::DOUBLE:
            return Kind::Number;
        case dom::element_type::STRING:
            return Kind::String;
        case dom::element_type::BOOL:
            return Kind::Boolean;
        case dom::element_type::NULL_VALUE:
            break;
    }
    return Kind::Null;
}

dom::object objectOf(const dom::element& v, const char* what) {
    // The kind is checked ahead of the conversion, which on another type would throw simdjson's
    // own error instead of the platform's Exception.
    PacketRules::expect(kindOf(v), Kind::Object, what);
    return dom::object(v);
}

dom::array arrayOf(const dom::element& v, const char* what) {
    PacketRules::expect(kindOf(v), Kind::Array, what);
    return dom::array(v);
}

std::vector<PacketField> decodeFields(const dom::element& v) {
    PacketRules::FieldList fields;
    for (dom::element fv : arrayOf(v, "\"fields\"")) {
        PacketField field;
        // Tells a field without "name" from one named "", which field.name alone would not show.
        bool named = false;
        for (dom::key_value_pair member : objectOf(fv, "Cada campo")) {
            if (member.key == "name") {
                PacketRules::expect(kindOf(member.value), Kind::String, "O nome do campo");
                field.name = fromUtf8(std::string_view(member.value));
                named = true;
            } else if (member.key == "size") {
                const Kind kind = kindOf(member.value);
                int64_t whole = 0;
                // get() returns an error code, so "!" means success: 20 is passed on as 20, while
                // 1.5 or a number beyond int64_t is passed on as no value.
                const bool isWhole = kind == Kind::Number && !member.value.get_int64().get(whole);
                field.size = PacketRules::fieldSize(
                    kind, isWhole ? std::optional<int64_t>(whole) : std::nullopt);
            }
        }
        fields.add(std::move(field), named);
    }
    return fields.take();
}

// The rows of the changes go into one packet's arena and cells.
int64_t addRow(PacketRules::RowSink& rows, const dom::element& v) {
    const size_t begun = rows.beginRow();
    size_t column = 0;
    for (dom::element value : arrayOf(v, "Cada registro")) {
        const Kind kind = kindOf(value);
        // Only a string is converted, since a string_view of another type would throw; for the
        // rest the kind says enough.
        rows.value(kind, kind == Kind::String ? std::string_view(value) : std::string_view(),
                   column++);
    }
    return int64_t(rows.endRow(begun));
}

DeltaPacket::Change decodeChange(const dom::element& cv, PacketRules::RowSink& rows,
                                 size_t number) {
    // -1 marks a row that was not given; Insert is just a starting value until op is known.
    DeltaPacket::Change change{DeltaPacket::Op::Insert, -1, -1};
    QString op;
    for (dom::key_value_pair member : objectOf(cv, "Cada alteração")) {
        if (member.key == "op") {
            PacketRules::expect(kindOf(member.value), Kind::String, "A operação");
            op = fromUtf8(std::string_view(member.value));
        } else if (member.key == "old") {
            change.oldRow = addRow(rows, member.value);
        } else if (member.key == "new") {
            change.newRow = addRow(rows, member.value);
        }
    }
    // Judged after the loop because "op" may come after the rows. A missing op is still empty here
    // and is refused as unknown.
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
    // Refuses a missing row and a superfluous one alike: a "delete" with just "new" needs an old
    // row but has -1, and an "insert" with both has an old row it must not have.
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
    PacketRules::RowSink rows;
    std::vector<DeltaPacket::Change> changes;
    bool haveFields = false, haveChanges = false;
    for (dom::key_value_pair member : objectOf(value, "O pacote de alterações")) {
        if (member.key == "fields") {
            fields = decodeFields(member.value);
            haveFields = true;
        } else if (member.key == "changes") {
            haveChanges = true;
            // Changes are numbered from 1 for messages, but rows are indexed from 0 across all
            // changes: a modify followed by an insert takes rows 0 and 1, then 2.
            for (dom::element cv : arrayOf(member.value, "\"changes\""))
                changes.push_back(decodeChange(cv, rows, changes.size() + 1));
        }
    }
    if (!haveFields || !haveChanges)
        fail(QStringLiteral("esperado um objeto com \"fields\" e \"changes\"."));
    // Has to wait for the loop's end, as "changes" may precede "fields", and has to read the count
    // before fields is moved away.
    rows.checkWidth(fields.size());
    DeltaPacket delta(std::move(fields));
    // Cells refer to their text by offset into the arena, so the two buffers must move together.
    delta.rows().mutableArena() = std::move(rows.arena);
    delta.rows().mutableCells() = std::move(rows.cells);
    for (const auto& c : changes) delta.addChange(c);
    return delta;
}

}  // namespace DeltaDecoder

namespace PacketCodec {

DeltaPacket decodeDelta(std::string_view json) {
    // Kept per thread to reuse its buffers. root points into them and is valid until this thread's
    // next parse, so nothing may hold on to it after the return.
    thread_local dom::parser parser;
    dom::element root;
    if (const auto error = parser.parse(json.data(), json.size()).get(root))
        fail(QStringLiteral("JSON malformado (%1).")
                 .arg(QString::fromUtf8(simdjson::error_message(error))));
    return DeltaDecoder::decode(root);
}

}  // namespace PacketCodec
