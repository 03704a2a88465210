#include "PacketCodec.h"

#include "Exception.h"

#include <simdjson.h>
#include <QSet>

#include <array>
#include <charconv>
#include <cstring>

namespace ondemand = simdjson::ondemand;

static_assert(PacketCodec::kDecodePadding >= simdjson::SIMDJSON_PADDING);

namespace PacketCodec {

namespace {

// ---------------------------------------------------------------------------------------------
// Encoding

// Bytes that RFC 8259 requires to be escaped inside a string: quote, backslash, controls.
constexpr std::array<bool, 256> makeEscapeTable() {
    std::array<bool, 256> t{};
    for (int c = 0; c < 0x20; ++c) t[size_t(c)] = true;
    t[size_t('"')] = true;
    t[size_t('\\')] = true;
    return t;
}
constexpr std::array<bool, 256> kNeedsEscape = makeEscapeTable();

void appendInt(std::string& out, int64_t value) {
    char buf[24];
    const auto res = std::to_chars(buf, buf + sizeof buf, value);
    out.append(buf, size_t(res.ptr - buf));
}

void appendQString(std::string& out, const QString& value) {
    const QByteArray utf8 = value.toUtf8();
    appendJsonString(out, std::string_view(utf8.constData(), size_t(utf8.size())));
}

void appendFields(std::string& out, const std::vector<PacketField>& fields) {
    out += "\"fields\":[";
    for (size_t i = 0; i < fields.size(); ++i) {
        if (i)
            out += ',';
        out += "{\"name\":";
        appendQString(out, fields[i].name);
        out += ",\"size\":";
        appendInt(out, fields[i].size);
        out += '}';
    }
    out += ']';
}

void appendRow(std::string& out, const DataPacket& packet, size_t row) {
    out += '[';
    const int n = packet.fieldCount();
    const DataPacket::Cell* cells = packet.cells().data() + row * size_t(n);
    const char* arena = packet.arena().data();
    for (int f = 0; f < n; ++f) {
        if (f)
            out += ',';
        const DataPacket::Cell c = cells[f];
        if (c.isNull())
            out += "null";
        else
            appendJsonString(out, std::string_view(arena + c.offset, c.length));
    }
    out += ']';
}

// The encoded size is close to the values' bytes plus quotes and commas; reserving it once
// keeps a 100,000-row packet from being copied while it grows.
size_t estimateSize(const DataPacket& packet) {
    return packet.arena().size() + packet.cells().size() * 3 + packet.rowCount() * 3 +
           size_t(packet.fieldCount()) * 48 + 64;
}

void appendPacket(std::string& out, const DataPacket& packet) {
    out += '{';
    appendFields(out, packet.fields());
    out += ",\"rows\":[";
    const size_t rows = packet.rowCount();
    for (size_t r = 0; r < rows; ++r) {
        if (r)
            out += ',';
        appendRow(out, packet, r);
    }
    out += "]}";
}

// ---------------------------------------------------------------------------------------------
// Decoding

[[noreturn]] void fail(const QString& what) {
    throw Exception(QStringLiteral("Pacote de dados inválido: %1").arg(what));
}

[[noreturn]] void failJson(simdjson::error_code error) {
    fail(QStringLiteral("JSON malformado (%1).")
             .arg(QString::fromUtf8(simdjson::error_message(error))));
}

template <typename T>
T check(simdjson::simdjson_result<T>&& result) {
    T value;
    if (const auto error = std::move(result).get(value))
        failJson(error);
    return value;
}

QString keyText(std::string_view key) {
    return QString::fromUtf8(key.data(), qsizetype(key.size()));
}

ondemand::json_type typeOf(ondemand::value& v) {
    return check(v.type());
}

const char* typeName(ondemand::json_type t) {
    switch (t) {
        case ondemand::json_type::array:
            return "lista";
        case ondemand::json_type::object:
            return "objeto";
        case ondemand::json_type::number:
            return "número";
        case ondemand::json_type::string:
            return "texto";
        case ondemand::json_type::boolean:
            return "lógico";
        case ondemand::json_type::null:
            return "nulo";
    }
    return "?";
}

ondemand::object expectObject(ondemand::value& v, const char* what) {
    const auto t = typeOf(v);
    if (t != ondemand::json_type::object)
        fail(QStringLiteral("%1 deve ser um objeto, veio %2.")
                 .arg(QString::fromUtf8(what), QString::fromUtf8(typeName(t))));
    return check(v.get_object());
}

ondemand::array expectArray(ondemand::value& v, const char* what) {
    const auto t = typeOf(v);
    if (t != ondemand::json_type::array)
        fail(QStringLiteral("%1 deve ser uma lista, veio %2.")
                 .arg(QString::fromUtf8(what), QString::fromUtf8(typeName(t))));
    return check(v.get_array());
}

std::string_view expectString(ondemand::value& v, const char* what) {
    const auto t = typeOf(v);
    if (t != ondemand::json_type::string)
        fail(QStringLiteral("%1 deve ser um texto, veio %2.")
                 .arg(QString::fromUtf8(what), QString::fromUtf8(typeName(t))));
    return check(v.get_string());
}

std::vector<PacketField> decodeFields(ondemand::value& v) {
    std::vector<PacketField> fields;
    QSet<QString> names;  // a hash: a hostile packet may bring very many fields
    for (auto element : expectArray(v, "\"fields\"")) {
        ondemand::value fv = check(std::move(element));
        PacketField field;
        bool named = false;
        for (auto member : expectObject(fv, "Cada campo")) {
            ondemand::field m = check(std::move(member));
            const std::string_view key = check(m.unescaped_key());
            ondemand::value mv = m.value();
            if (key == "name") {
                const std::string_view name = expectString(mv, "O nome do campo");
                field.name = keyText(name);
                named = true;
            } else if (key == "size") {
                if (typeOf(mv) != ondemand::json_type::number)
                    fail(QStringLiteral("o tamanho do campo deve ser um número."));
                int64_t size = 0;
                if (mv.get_int64().get(size) || size < 0 || size > 1 << 30)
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

// Collects rows into one arena and a flat cell vector. The field count may not be known yet
// (a "rows" member before "fields"), so row lengths are checked against the first row and,
// once the fields are known, against their count.
struct RowSink {
    std::string arena;
    std::vector<DataPacket::Cell> cells;
    size_t rows = 0;
    int64_t width = -1;  // values per row, -1 until known

    void reserveCells(size_t count, size_t jsonSize) {
        arena.reserve(arena.size() + jsonSize / 4 * 3);
        cells.reserve(cells.size() + count);
    }

    void reserveFor(size_t jsonSize) {
        // Unescaped values are never longer than their JSON text; most of a packet is values.
        arena.reserve(arena.size() + jsonSize / 4 * 3);
        cells.reserve(cells.size() + jsonSize / 16);
    }

    void value(ondemand::value& v, size_t column) {
        auto t = typeOf(v);
        if (t == ondemand::json_type::null) {
            cells.push_back(DataPacket::Cell{});
            return;
        }
        if (t != ondemand::json_type::string)
            fail(QStringLiteral("o valor %1 do registro %2 deve ser texto ou nulo, veio %3.")
                     .arg(column + 1)
                     .arg(rows + 1)
                     .arg(QString::fromUtf8(typeName(t))));
        const std::string_view s = check(v.get_string());
        if (arena.size() + s.size() >= DataPacket::Cell::kNull)
            fail(QStringLiteral("os valores excedem o tamanho máximo."));
        cells.push_back(DataPacket::Cell{uint32_t(arena.size()), uint32_t(s.size())});
        arena.append(s);
    }

    // Appends one row; returns its index.
    size_t row(ondemand::value& v) {
        const size_t before = cells.size();
        size_t column = 0;
        for (auto element : expectArray(v, "Cada registro")) {
            ondemand::value ev = check(std::move(element));
            value(ev, column++);
        }
        const int64_t n = int64_t(cells.size() - before);
        if (width < 0)
            width = n;
        else if (n != width)
            fail(QStringLiteral("o registro %1 tem %2 valores, esperados %3.")
                     .arg(rows + 1)
                     .arg(n)
                     .arg(width));
        return rows++;
    }

    void checkWidth(size_t fieldCount) {
        if (rows > 0 && width != int64_t(fieldCount))
            fail(QStringLiteral("os registros têm %1 valores, mas o pacote tem %2 campos.")
                     .arg(width)
                     .arg(fieldCount));
        if (fieldCount == 0 && rows > 0)
            fail(QStringLiteral("há registros, mas nenhum campo."));
    }

    void finish() {
        // Give back what the estimate over-reserved, so a loaded packet holds about its size.
        if (arena.capacity() > arena.size() + arena.size() / 8 + 4096)
            arena.shrink_to_fit();
        if (cells.capacity() > cells.size() + cells.size() / 8 + 512)
            cells.shrink_to_fit();
    }
};

DataPacket makePacket(std::vector<PacketField>&& fields, RowSink&& sink) {
    sink.checkWidth(fields.size());
    sink.finish();
    DataPacket packet(std::move(fields));
    packet.mutableArena() = std::move(sink.arena);
    packet.mutableCells() = std::move(sink.cells);
    return packet;
}

DataPacket decodePacketValue(ondemand::value& v, size_t jsonSize) {
    std::vector<PacketField> fields;
    RowSink sink;
    bool haveFields = false, haveRows = false;
    for (auto member : expectObject(v, "O pacote")) {
        ondemand::field m = check(std::move(member));
        const std::string_view key = check(m.unescaped_key());
        ondemand::value mv = m.value();
        if (key == "fields") {
            fields = decodeFields(mv);
            haveFields = true;
        } else if (key == "rows") {
            ondemand::array rows = expectArray(mv, "\"rows\"");
            // With the fields known (the encoder writes them first), the cells are counted
            // before they are read: a vector that grew by doubling would hold its old and new
            // blocks at once, the largest part of a load's peak.
            size_t count = 0;
            if (haveFields && !fields.empty() && !rows.count_elements().get(count))
                sink.reserveCells(count * fields.size(), jsonSize);
            else
                sink.reserveFor(jsonSize);
            for (auto element : rows) {
                ondemand::value rv = check(std::move(element));
                sink.row(rv);
            }
            haveRows = true;
        }
    }
    if (!haveFields || !haveRows)
        fail(QStringLiteral("esperado um objeto com \"fields\" e \"rows\"."));
    return makePacket(std::move(fields), std::move(sink));
}

// Each thread keeps a parser and a padded input buffer for small texts (calls, deltas, short
// lists), so those allocate nothing. After a large text both are given back: the parser's
// buffers are several times the text, and a server's pool threads would each keep them.
constexpr size_t kKeepBuffersBelow = size_t(1) << 20;

struct ThreadBuffers {
    ondemand::parser parser;
    std::unique_ptr<char[]> input;
    size_t capacity = 0;
};

ThreadBuffers& threadBuffers() {
    thread_local ThreadBuffers buffers;
    return buffers;
}

// Parses a padded text with this thread's parser and hands the root value to body.
template <typename Body>
auto parseInPlace(simdjson::padded_string_view input, size_t size, Body& body) {
    ThreadBuffers& tb = threadBuffers();
    struct Release {
        ThreadBuffers& tb;
        bool large;
        ~Release() {
            if (large)
                tb.parser = ondemand::parser{};
        }
    } release{tb, size >= kKeepBuffersBelow};
    ondemand::document doc;
    if (const auto error = tb.parser.iterate(input).get(doc))
        failJson(error);
    ondemand::value root;
    if (const auto error = doc.get_value().get(root))
        failJson(error);
    auto result = body(root, size);
    // Anything after the top-level value is not part of the packet.
    const char* rest = nullptr;
    if (!doc.current_location().get(rest))
        fail(QStringLiteral("há conteúdo depois do fim do JSON."));
    return result;
}

// simdjson reads up to SIMDJSON_PADDING bytes past the end of the text; a view gives no such
// guarantee, so the text is copied into a padded buffer.
// capacity: how many bytes the caller's buffer holds from json.data(); when that leaves room for
// the parser's padding, the text is read where it is instead of being copied.
template <typename Body>
auto parseDocument(std::string_view json, Body&& body, size_t capacity = 0) {
    if (capacity >= json.size() + simdjson::SIMDJSON_PADDING)
        return parseInPlace(simdjson::padded_string_view(json.data(), json.size(), capacity),
                            json.size(), body);
    ThreadBuffers& tb = threadBuffers();
    struct Release {
        ThreadBuffers& tb;
        bool large;
        ~Release() {
            if (large) {
                tb.parser = ondemand::parser{};
                tb.input.reset();
                tb.capacity = 0;
            }
        }
    } release{tb, json.size() >= kKeepBuffersBelow};
    const size_t needed = json.size() + simdjson::SIMDJSON_PADDING;
    if (tb.capacity < needed) {
        tb.input.reset(new char[needed]);
        tb.capacity = needed;
    }
    std::memcpy(tb.input.get(), json.data(), json.size());
    std::memset(tb.input.get() + json.size(), 0, simdjson::SIMDJSON_PADDING);
    return parseInPlace(simdjson::padded_string_view(tb.input.get(), json.size(), tb.capacity),
                        json.size(), body);
}

}  // namespace

// ---------------------------------------------------------------------------------------------

void appendJsonString(std::string& out, std::string_view utf8) {
    out += '"';
    const char* p = utf8.data();
    const char* end = p + utf8.size();
    while (p < end) {
        const char* run = p;
        while (p < end && !kNeedsEscape[static_cast<unsigned char>(*p)]) ++p;
        out.append(run, size_t(p - run));
        if (p == end)
            break;
        const unsigned char c = static_cast<unsigned char>(*p++);
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default: {
                static const char hex[] = "0123456789abcdef";
                const char esc[6] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 0xF]};
                out.append(esc, 6);
            }
        }
    }
    out += '"';
}

std::string encode(const DataPacket& packet) {
    std::string out;
    out.reserve(estimateSize(packet));
    appendPacket(out, packet);
    return out;
}

DataPacket decodePacket(std::string_view json) {
    return parseDocument(
        json, [](ondemand::value& root, size_t size) { return decodePacketValue(root, size); });
}

std::string encode(const DeltaPacket& delta) {
    std::string out;
    out.reserve(estimateSize(delta.rows()) + delta.changes().size() * 32);
    out += '{';
    appendFields(out, delta.fields());
    out += ",\"changes\":[";
    bool first = true;
    for (const DeltaPacket::Change& change : delta.changes()) {
        if (!first)
            out += ',';
        first = false;
        switch (change.op) {
            case DeltaPacket::Op::Insert:
                out += "{\"op\":\"insert\",\"new\":";
                appendRow(out, delta.rows(), size_t(change.newRow));
                break;
            case DeltaPacket::Op::Modify:
                out += "{\"op\":\"modify\",\"old\":";
                appendRow(out, delta.rows(), size_t(change.oldRow));
                out += ",\"new\":";
                appendRow(out, delta.rows(), size_t(change.newRow));
                break;
            case DeltaPacket::Op::Delete:
                out += "{\"op\":\"delete\",\"old\":";
                appendRow(out, delta.rows(), size_t(change.oldRow));
                break;
        }
        out += '}';
    }
    out += "]}";
    return out;
}

// decodeDelta: DeltaDecoder.cpp, which reads deltas from parsed documents too.

void appendEncoded(std::string& out, const ServerResult& result, size_t reserveExtra) {
    if (!result.ok) {
        out += "{\"ok\":false,\"message\":";
        appendQString(out, result.message);
        out += '}';
        return;
    }
    if (result.data)
        out.reserve(out.size() + estimateSize(*result.data) + 64 + reserveExtra);
    out += "{\"ok\":true,\"data\":";
    if (result.data)
        appendPacket(out, *result.data);
    else
        out += "null";
    out += ",\"byref\":[";
    for (size_t i = 0; i < result.byref.size(); ++i) {
        if (i)
            out += ',';
        appendQString(out, result.byref[i]);
    }
    out += "]}";
}

std::string encode(const ServerResult& result) {
    std::string out;
    appendEncoded(out, result);
    return out;
}

namespace {

std::vector<QString> decodeByref(ondemand::value& v) {
    std::vector<QString> values;
    for (auto element : expectArray(v, "\"byref\"")) {
        ondemand::value bv = check(std::move(element));
        if (typeOf(bv) == ondemand::json_type::null)
            values.emplace_back();
        else
            values.push_back(keyText(expectString(bv, "Cada valor de \"byref\"")));
    }
    return values;
}

// The "result" member: the envelope {"ok", "message", "data", "byref"}.
void decodeResultEnvelope(ondemand::value& v, size_t size, ServerResult& result) {
    bool haveOk = false;
    for (auto member : expectObject(v, "O resultado")) {
        ondemand::field f = check(std::move(member));
        const std::string_view key = check(f.unescaped_key());
        ondemand::value fv = f.value();
        if (key == "ok") {
            if (typeOf(fv) != ondemand::json_type::boolean)
                fail(QStringLiteral("\"ok\" deve ser verdadeiro ou falso."));
            result.ok = check(fv.get_bool());
            haveOk = true;
        } else if (key == "message") {
            if (typeOf(fv) != ondemand::json_type::null)
                result.message = keyText(expectString(fv, "A mensagem"));
        } else if (key == "data") {
            if (typeOf(fv) != ondemand::json_type::null)
                result.data = decodePacketValue(fv, size);
        } else if (key == "byref") {
            result.byref = decodeByref(fv);
        }
    }
    if (!haveOk)
        fail(QStringLiteral("o resultado não tem \"ok\"."));
}

// The "error" member: {"code", "message"}; a failure with the error's message.
void decodeRpcError(ondemand::value& v, ServerResult& result) {
    int64_t code = 0;
    QString message;
    for (auto member : expectObject(v, "O erro")) {
        ondemand::field f = check(std::move(member));
        const std::string_view key = check(f.unescaped_key());
        ondemand::value fv = f.value();
        if (key == "code" && typeOf(fv) == ondemand::json_type::number) {
            if (fv.get_int64().get(code))
                code = 0;
        } else if (key == "message" && typeOf(fv) == ondemand::json_type::string) {
            message = keyText(check(fv.get_string()));
        }
    }
    result.ok = false;
    result.data.reset();
    result.byref.clear();
    result.message = message.isEmpty()
                         ? QStringLiteral("O servidor recusou a chamada (código %1).").arg(code)
                         : message;
}

// The "id" member as JSON text: a number as written, a string quoted, null; "?" otherwise.
std::string idText(ondemand::value& v) {
    switch (typeOf(v)) {
        case ondemand::json_type::number: {
            int64_t n = 0;
            if (v.get_int64().get(n))
                return "?";
            return std::to_string(n);
        }
        case ondemand::json_type::string:
            return '"' + std::string(check(v.get_string())) + '"';
        case ondemand::json_type::null:
            return "null";
        default:
            return "?";
    }
}

}  // namespace

namespace {

// Runs parse on body read in place: the parser's padding is appended as spaces (within the
// capacity the caller reserved, or with one reallocation) and taken off again afterwards.
template <typename Parse>
auto inPlace(std::string& body, Parse&& parse) {
    const size_t size = body.size();
    body.append(simdjson::SIMDJSON_PADDING, ' ');
    struct Trim {
        std::string& body;
        size_t size;
        ~Trim() { body.resize(size); }
    } trim{body, size};
    return parse(std::string_view(body.data(), size), body.size());
}

}  // namespace

DataPacket decodePacketInPlace(std::string& json) {
    return inPlace(json, [](std::string_view text, size_t capacity) {
        return parseDocument(
            text, [](ondemand::value& root, size_t size) { return decodePacketValue(root, size); },
            capacity);
    });
}

ServerResult decodeRpcAnswer(std::string& body, RpcIdentity* identity) {
    return inPlace(body, [identity](std::string_view text, size_t capacity) {
        return decodeRpcResponse(text, identity, capacity);
    });
}

ServerResult decodeRpcResponse(std::string_view json, RpcIdentity* identity, size_t capacity) {
    return parseDocument(
        json,
        [identity](ondemand::value& root, size_t size) {
            ServerResult result;
            bool haveResult = false, haveError = false;
            for (auto member : expectObject(root, "A resposta do servidor")) {
                ondemand::field m = check(std::move(member));
                const std::string_view key = check(m.unescaped_key());
                ondemand::value mv = m.value();
                if (key == "result") {
                    haveResult = true;
                    decodeResultEnvelope(mv, size, result);
                } else if (key == "error") {
                    haveError = true;
                    decodeRpcError(mv, result);
                } else if (identity && key == "jsonrpc") {
                    identity->jsonrpc = typeOf(mv) == ondemand::json_type::string
                                            ? std::string(check(mv.get_string()))
                                            : std::string("?");
                } else if (identity && key == "id") {
                    identity->id = idText(mv);
                }
            }
            if (haveResult == haveError)
                fail(QStringLiteral("a resposta deve ter \"result\" ou \"error\"."));
            if (haveError)
                result.byref.clear();
            else if (!result.ok && result.message.isEmpty())
                result.message = QStringLiteral("O servidor informou uma falha sem mensagem.");
            return result;
        },
        capacity);
}

}  // namespace PacketCodec
