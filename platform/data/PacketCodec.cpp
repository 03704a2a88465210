#include "PacketCodec.h"

#include "Exception.h"
#include "PacketRules.h"

#include <simdjson.h>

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
    appendPacketHead(out, packet.fields());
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

using PacketRules::fail;
using PacketRules::Kind;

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

Kind kindOf(ondemand::value& v) {
    switch (typeOf(v)) {
        case ondemand::json_type::array:
            return Kind::Array;
        case ondemand::json_type::object:
            return Kind::Object;
        case ondemand::json_type::number:
            return Kind::Number;
        case ondemand::json_type::string:
            return Kind::String;
        case ondemand::json_type::boolean:
            return Kind::Boolean;
        case ondemand::json_type::null:
            break;
    }
    return Kind::Null;
}

ondemand::object expectObject(ondemand::value& v, const char* what) {
    PacketRules::expect(kindOf(v), Kind::Object, what);
    return check(v.get_object());
}

ondemand::array expectArray(ondemand::value& v, const char* what) {
    PacketRules::expect(kindOf(v), Kind::Array, what);
    return check(v.get_array());
}

std::string_view expectString(ondemand::value& v, const char* what) {
    PacketRules::expect(kindOf(v), Kind::String, what);
    return check(v.get_string());
}

std::vector<PacketField> decodeFields(ondemand::value& v) {
    PacketRules::FieldList fields;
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
                const Kind kind = kindOf(mv);
                int64_t whole = 0;
                const bool isWhole = kind == Kind::Number && !mv.get_int64().get(whole);
                field.size = PacketRules::fieldSize(
                    kind, isWhole ? std::optional<int64_t>(whole) : std::nullopt);
            }
        }
        fields.add(std::move(field), named);
    }
    return fields.take();
}

using PacketRules::RowSink;

// Appends one row; returns its index.
size_t readRow(RowSink& sink, ondemand::value& v) {
    const size_t begun = sink.beginRow();
    size_t column = 0;
    for (auto element : expectArray(v, "Cada registro")) {
        ondemand::value ev = check(std::move(element));
        const Kind kind = kindOf(ev);
        sink.value(kind, kind == Kind::String ? check(ev.get_string()) : std::string_view(),
                   column++);
    }
    return sink.endRow(begun);
}

DataPacket makePacket(std::vector<PacketField>&& fields, RowSink& sink) {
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
                readRow(sink, rv);
            }
            haveRows = true;
        }
    }
    if (!haveFields || !haveRows)
        fail(QStringLiteral("esperado um objeto com \"fields\" e \"rows\"."));
    return makePacket(std::move(fields), sink);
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

void appendPacketHead(std::string& out, const std::vector<PacketField>& fields) {
    out += '{';
    appendFields(out, fields);
    out += ",\"rows\":[";
}

void appendPacketTail(std::string& out) {
    out += "]}";
}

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

// ---------------------------------------------------------------------------------------------
// An answer decoded as it arrives

namespace PacketCodec {

namespace {

bool isJsonSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool blank(std::string_view text) {
    for (char c : text)
        if (!isJsonSpace(c))
            return false;
    return true;
}

// The bytes that end a run inside a string: its closing quote and the escapes' backslash.
constexpr std::array<bool, 256> makeStringStops() {
    std::array<bool, 256> t{};
    t[size_t('"')] = true;
    t[size_t('\\')] = true;
    return t;
}
constexpr std::array<bool, 256> kStringStop = makeStringStops();

// Decode a batch once this much rows text has arrived (the first rows at once).
constexpr size_t kBatchBytes = 64 * 1024;

}  // namespace

// The answer is read byte by byte for its structure only: strings, nesting and the keys of the
// first three object levels. Everything but the contents of result.data.rows is kept as text,
// the skeleton, decoded at the end by decodeRpcResponse; the rows text is cut at the commas
// between rows and decoded in batches as "[row,row,...]" into the packet under construction.
// Each byte of the answer thus goes through the JSON parser once, either in a batch or in the
// skeleton, and every malformed part reaches the parser: the concatenation of valid batches,
// their separating commas and a valid skeleton is a valid answer.
struct AnswerDecoder::Impl {
    static constexpr size_t npos = std::string::npos;
    static constexpr int kLevels = 4;  // root object (1), result (2), data (3), rows (4)

    std::shared_ptr<ArrivingRows> live;
    size_t expectedSize = 0;
    std::exception_ptr failure;

    std::string skeleton;
    bool streamed = false;   // the rows of result.data were read apart
    bool inRows = false;     // reading them now
    bool irregular = false;  // repeated or escaped keys on the path: decode the whole text
    size_t rowsAt = npos;    // where in the skeleton the rows text belongs

    // The structure outside the rows.
    bool inString = false, escaped = false;
    int depth = 0;
    bool isObject[kLevels] = {};
    bool expectKey[kLevels] = {};
    bool onPath[kLevels] = {};  // the object at this level is root, result, data
    std::string key[kLevels];   // the last key read at each level
    bool collectingKey = false, keyEscaped = false;
    std::string keyText;
    int resultKeys = 0, dataKeys = 0, rowsKeys = 0;
    size_t fieldsAt = npos;  // where in the skeleton the fields' list starts, while it is read
    bool fieldsRead = false;

    // The rows text: kOpen then what arrived since the last batch.
    static constexpr std::string_view kOpen = "[";
    std::string pending;
    int rowDepth = 0;
    bool rowInString = false, rowEscaped = false;
    size_t lastComma = npos;  // in pending: the last comma between rows
    bool afterComma = false;  // pending follows a comma (a row must come)
    size_t batchedBytes = 0;

    RowSink sink;

    Impl(std::shared_ptr<ArrivingRows> rows, size_t expected)
        : live(rows ? std::move(rows) : std::make_shared<ArrivingRows>()),
          expectedSize(expected),
          sink(live->arena_, live->cells_) {
        {
            std::unique_lock lock(live->mutex_);
            live->fields_.clear();
            live->arena_.clear();
            live->cells_.clear();
            live->publish(0);
        }
        live->notify();
        skeleton.reserve(4096);
    }

    void feed(std::string_view piece) {
        size_t i = 0;
        while (i < piece.size() && !failure)
            i = inRows ? scanRows(piece, i) : scanOutside(piece, i);
    }

    void endKey() {
        collectingKey = false;
        key[depth] = keyText;
        expectKey[depth] = false;
        if (!onPath[depth])
            return;
        if (keyEscaped)
            irregular = true;
        if (depth == 1 && keyText == "result")
            ++resultKeys;
        else if (depth == 2 && keyText == "data")
            ++dataKeys;
        else if (depth == 3 && keyText == "rows")
            ++rowsKeys;
        if (resultKeys > 1 || dataKeys > 1 || rowsKeys > 1)
            irregular = true;
    }

    // Reads outside the rows from piece[i]; returns where it stopped (the end, or past the
    // bracket that opens the rows).
    size_t scanOutside(std::string_view piece, size_t i) {
        const size_t start = i;
        const size_t n = piece.size();
        bool enter = false;
        for (; i < n && !enter; ++i) {
            const char c = piece[i];
            if (inString) {
                if (escaped) {
                    escaped = false;
                } else if (c == '\\') {
                    escaped = true;
                    keyEscaped = true;
                } else if (c == '"') {
                    inString = false;
                    if (collectingKey)
                        endKey();
                } else if (collectingKey && keyText.size() < 16) {
                    keyText += c;
                }
                continue;
            }
            switch (c) {
                case '"':
                    inString = true;
                    if (depth >= 1 && depth < kLevels && isObject[depth] && expectKey[depth]) {
                        collectingKey = true;
                        keyEscaped = false;
                        keyText.clear();
                    }
                    break;
                case ',':
                    if (depth >= 1 && depth < kLevels && isObject[depth])
                        expectKey[depth] = true;
                    break;
                case '{':
                case '[': {
                    const bool object = c == '{';
                    bool path = false;
                    if (depth == 0)
                        path = object;
                    else if (depth == 1)
                        path = object && onPath[1] && key[1] == "result";
                    else if (depth == 2)
                        path = object && onPath[2] && key[2] == "data";
                    else if (depth == 3 && onPath[3] && !object && isObject[3]) {
                        if (key[3] == "rows" && !streamed)
                            enter = true;
                        else if (key[3] == "fields" && fieldsAt == npos)
                            fieldsAt = skeleton.size() + (i - start);
                    }
                    ++depth;
                    if (depth >= 0 && depth < kLevels) {
                        isObject[depth] = object;
                        expectKey[depth] = object;
                        onPath[depth] = path;
                    }
                    break;
                }
                case '}':
                case ']':
                    --depth;
                    if (depth == 3 && fieldsAt != npos && !fieldsRead) {
                        skeleton.append(piece.data() + start, i + 1 - start);
                        fieldsRead = true;
                        readFields(fieldsAt);
                        return i + 1;
                    }
                    break;
                default:
                    break;
            }
        }
        skeleton.append(piece.data() + start, i - start);
        if (enter)
            startRows();
        return i;
    }

    // The fields, for a view of the rows before the answer is complete. A malformed list is
    // left to the decoding of the whole.
    void readFields(size_t at) {
        std::vector<PacketField> fields;
        try {
            fields =
                parseDocument(std::string_view(skeleton).substr(at),
                              [](ondemand::value& root, size_t) { return decodeFields(root); });
        } catch (const Exception&) {
            return;
        }
        {
            std::unique_lock lock(live->mutex_);
            live->fields_ = std::move(fields);
        }
        publish();
    }

    void startRows() {
        streamed = true;
        inRows = true;
        rowsAt = skeleton.size();
        pending.reserve(kBatchBytes * 2 + simdjson::SIMDJSON_PADDING);
        pending.assign(kOpen);
    }

    size_t scanRows(std::string_view piece, size_t i) {
        const size_t start = i;
        const size_t n = piece.size();
        bool end = false;
        const unsigned char* text = reinterpret_cast<const unsigned char*>(piece.data());
        for (; i < n; ++i) {
            if (rowInString) {
                // Most of the rows text is inside strings: run to the next quote or backslash.
                if (rowEscaped) {
                    rowEscaped = false;
                    continue;
                }
                while (i < n && !kStringStop[text[i]]) ++i;
                if (i == n)
                    break;
                if (text[i] == '\\')
                    rowEscaped = true;
                else
                    rowInString = false;
                continue;
            }
            const char c = char(text[i]);
            if (c == '"') {
                rowInString = true;
            } else if (c == '[' || c == '{') {
                ++rowDepth;
            } else if (c == ']' || c == '}') {
                if (rowDepth == 0) {
                    end = true;
                    break;
                }
                --rowDepth;
            } else if (c == ',' && rowDepth == 0) {
                lastComma = pending.size() + (i - start);
            }
        }
        pending.append(piece.data() + start, i - start);
        if (end) {
            decodeRest();
            inRows = false;
            --depth;
            skeleton += piece[i];  // the bracket that closes the rows
            return i + 1;
        }
        if (lastComma != npos && (batchedBytes == 0 || lastComma >= kBatchBytes))
            decodeUpToComma();
        return i;
    }

    // Decodes pending[0, size) as a list of rows; pending[size - 1] closes it.
    void decodeBatch(size_t size) {
        if (pending.capacity() < size + simdjson::SIMDJSON_PADDING)
            pending.reserve(size + simdjson::SIMDJSON_PADDING);
        const simdjson::padded_string_view text(pending.data(), size, pending.capacity());
        {
            // Room for what this batch can add: no more value bytes than its text, and no more
            // cells than a third of it (each takes two quotes or "null", and a comma). Moving
            // the buffers waits for the readers; the rows are then written past the published
            // ones without the lock.
            std::unique_lock lock(live->mutex_);
            makeRoom(sink.arena, sink.arena.size() + size);
            makeRoom(sink.cells, sink.cells.size() + size / 3 + 1);
            live->publish(live->rows_);
        }
        auto rows = [this](ondemand::value& root, size_t) {
            for (auto element : expectArray(root, "\"rows\"")) {
                ondemand::value rv = check(std::move(element));
                readRow(sink, rv);
            }
            return 0;
        };
        parseInPlace(text, size, rows);
        // Once a sixteenth of the answer is in, the buffers are sized closer to the whole.
        const size_t sample = batchedBytes + size;
        if (expectedSize > sample && batchedBytes < expectedSize / 16 &&
            sample >= expectedSize / 16) {
            const double scale = double(expectedSize) / double(sample) * 1.02;
            std::unique_lock lock(live->mutex_);
            resize(sink.cells, size_t(double(sink.cells.size()) * scale));
            resize(sink.arena, size_t(double(sink.arena.size()) * scale));
            live->publish(live->rows_);
        }
        batchedBytes += size;
        publish();
    }

    // The values and cells of the whole answer are estimated from those of the answer read so
    // far, so that the buffers are neither copied as they grow (a buffer grown by doubling
    // holds its old and new blocks at once, and ends up to twice too large) nor at the end.
    // A buffer is given a new block of the size it needs, its contents moved there.
    template <typename Buffer>
    static void resize(Buffer& buffer, size_t capacity) {
        capacity = std::max(capacity, buffer.size());
        if (capacity == buffer.capacity())
            return;
        Buffer sized;
        sized.reserve(capacity);  // from empty: exactly this much
        sized.insert(sized.end(), buffer.begin(), buffer.end());
        buffer.swap(sized);
    }

    template <typename Buffer>
    void makeRoom(Buffer& buffer, size_t needed) {
        if (buffer.capacity() >= needed)
            return;
        size_t capacity = std::max(needed, buffer.size() / 2 * 3);  // the whole size unknown
        if (expectedSize > 0 && batchedBytes > 0)
            capacity = std::max(needed, size_t(double(buffer.size()) / double(batchedBytes) *
                                               double(expectedSize) * 1.05));
        resize(buffer, capacity);
    }

    void decodeUpToComma() {
        const size_t at = kOpen.size();
        if (blank(std::string_view(pending).substr(at, lastComma - at)))
            failJson(simdjson::TAPE_ERROR);  // a comma with no row before it
        pending[lastComma] = ']';  // the comma stands in for the closing bracket meanwhile
        decodeBatch(lastComma + 1);
        pending.erase(at, lastComma + 1 - at);
        lastComma = npos;
        afterComma = true;
    }

    void decodeRest() {
        if (afterComma && blank(std::string_view(pending).substr(kOpen.size())))
            failJson(simdjson::TAPE_ERROR);  // a comma with no row after it
        pending += ']';
        decodeBatch(pending.size());
        pending.clear();
        pending.shrink_to_fit();
    }

    void publish() {
        {
            std::unique_lock lock(live->mutex_);
            const size_t fields = live->fields_.size();
            const bool whole = fields > 0 && (sink.rows == 0 || sink.width == int64_t(fields));
            const size_t rows = whole ? sink.rows : 0;
            if (rows == live->rows_)
                return;
            live->publish(rows);
        }
        live->notify();
    }

    // Takes the rows out of the shared store into packet, checked against its fields.
    void moveRowsInto(DataPacket& packet) {
        std::unique_lock lock(live->mutex_);
        live->publish(0);
        sink.checkWidth(size_t(packet.fieldCount()));
        // A large buffer keeps the room it was not given rows for: that part was never
        // written, so it holds address space and no memory, while a copy to a buffer of the
        // right size would for a moment hold the rows twice. A small one is fitted.
        constexpr size_t kLarge = size_t(1) << 20;
        if (sink.arena.capacity() < kLarge &&
            sink.cells.capacity() * sizeof(DataPacket::Cell) < kLarge)
            sink.finish();
        packet.mutableArena() = std::move(live->arena_);
        packet.mutableCells() = std::move(live->cells_);
        live->arena_.clear();
        live->cells_.clear();
    }

    ServerResult finish(RpcIdentity* identity) {
        if (failure)
            std::rethrow_exception(failure);
        if (!streamed)
            return decodeRpcResponse(skeleton, identity);
        if (inRows)  // the answer ends inside its rows
            failJson(simdjson::INCOMPLETE_ARRAY_OR_OBJECT);
        if (irregular) {
            // Keys the structure read cannot tell apart: the rows go back into the text and
            // the whole is decoded.
            std::string rowsText;
            {
                std::unique_lock lock(live->mutex_);
                live->publish(0);
                DataPacket rows(std::vector<PacketField>(size_t(std::max<int64_t>(0, sink.width))));
                rows.mutableArena() = std::move(live->arena_);
                rows.mutableCells() = std::move(live->cells_);
                for (size_t r = 0; r < sink.rows; ++r) {
                    if (r)
                        rowsText += ',';
                    appendRow(rowsText, rows, r);
                }
            }
            skeleton.insert(rowsAt, rowsText);
            return decodeRpcResponse(skeleton, identity);
        }
        ServerResult result = decodeRpcResponse(skeleton, identity);
        if (result.data)
            moveRowsInto(*result.data);
        return result;
    }
};

AnswerDecoder::AnswerDecoder(std::shared_ptr<ArrivingRows> rows, size_t expectedSize)
    : d(std::make_unique<Impl>(std::move(rows), expectedSize)) {}

AnswerDecoder::~AnswerDecoder() = default;

void AnswerDecoder::feed(std::string_view piece) {
    if (d->failure)
        return;
    try {
        d->feed(piece);
    } catch (...) {
        d->failure = std::current_exception();
        {
            std::unique_lock lock(d->live->mutex_);
            d->live->publish(0);
        }
        d->live->notify();
    }
}

ServerResult AnswerDecoder::finish(RpcIdentity* identity) {
    // The rows leave the shared store either way, into the result or dropped with the answer
    // refused; a view showing them is told.
    struct Told {
        ArrivingRows& live;
        ~Told() {
            {
                std::unique_lock lock(live.mutex_);
                live.publish(0);
            }
            live.notify();
        }
    } told{*d->live};
    return d->finish(identity);
}

}  // namespace PacketCodec
