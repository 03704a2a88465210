/*
 * Turns the bytes of a request body into a response body and a log entry for each request in it.
 * dispatch() reads the body with its own scan and with simdjson, then hands the root, or the
 * elements of a batch in turn, to answer(). That function checks the envelope, finds the method in
 * a static table, converts the parameters and runs the module; a fault or exception becomes text
 * for the client and a deferred outcome for the log. Parsed elements belong to a parser kept for
 * each thread, so what the reply holds is copied out of them.
 */
#include "RpcDispatcher.h"

#include "DeltaDecoder.h"
#include "Exception.h"
#include "JsonScan.h"
#include "PacketCodec.h"
#include "RdmCSOSN.h"
#include "StoreError.h"

#include <simdjson.h>

#include <optional>
#include <vector>

namespace dom = simdjson::dom;

namespace {

// A refusal of the request itself, answered as a JSON-RPC error.
struct RpcFault {
    int code;
    // Goes to the client as well as to the log, so it has to be fit for both.
    QString message;
};

// A view carries no terminating null, so its length is passed along; the result is a copy that no
// longer depends on the parser's memory.
QString fromUtf8(std::string_view s) {
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

void appendQString(std::string& out, const QString& s) {
    // The UTF-8 bytes stay in a local because the view handed to the encoder only points at them.
    const QByteArray utf8 = s.toUtf8();
    PacketCodec::appendJsonString(out, std::string_view(utf8.constData(), size_t(utf8.size())));
}

// The id is inserted verbatim, so it must already be JSON text: 7, "a" with its quotes, or null.
std::string errorBody(const std::string& id, int code, const QString& message) {
    std::string out = "{\"jsonrpc\":\"2.0\",\"id\":" + id +
                      ",\"error\":{\"code\":" + std::to_string(code) + ",\"message\":";
    appendQString(out, message);
    out += "}}";
    return out;
}

// The response written once: the envelope is encoded straight after the JSON-RPC prefix, into
// a buffer sized for the whole of it.
std::string resultBody(const std::string& id, const PacketCodec::ServerResult& result) {
    std::string out;
    out += "{\"jsonrpc\":\"2.0\",\"id\":";
    out += id;
    out += ",\"result\":";
    PacketCodec::appendEncoded(out, result, 1);
    out += '}';
    return out;
}

// A method name fit for the log: printable ASCII, bounded.
QString loggable(std::string_view name) {
    QString s;
    // Works on bytes, so each byte of a multi-byte UTF-8 character becomes its own question mark:
    // é is logged as two.
    for (char c : name.substr(0, 40)) s += (c >= 0x20 && c < 0x7F) ? QChar(c) : QChar(u'?');
    return s;
}

// The parameters of a call, checked against what its method takes.
enum class Param { Text, Delta };

struct Args {
    // Positions count text parameters alone: where a delta comes first, texts[0] is the second
    // parameter of the call.
    std::vector<QString> texts;  // the text parameters, in order
    DeltaPacket delta;           // the delta, for a method that takes one
};

using Outcome = std::function<QString()>;
using Run = PacketCodec::ServerResult (*)(RdmCSOSN::Module&, Args&, Outcome& outcome);

// A method of the module: its declaration (name, parameters), what each parameter is, and how
// it is called.
struct Method {
    const RdmCSOSN::Method& declaration;
    // One entry for each declared parameter, in the same order: arguments() checks the count
    // against the declaration and then indexes this list by position.
    std::vector<Param> params;
    Run run;
};

PacketCodec::ServerResult getCSOSN(RdmCSOSN::Module& module, Args& a, Outcome& outcome) {
    PacketCodec::ServerResult result =
        module.GetCSOSN(a.texts[0], a.texts[1], a.texts[2], a.texts[3]);
    // Captures the row count and not the packet, as the log may format this after the result has
    // been encoded and dropped.
    outcome = [rows = result.data ? result.data->rowCount() : 0] {
        return QStringLiteral("ok, %1 registros").arg(rows);
    };
    return result;
}

PacketCodec::ServerResult setCSOSN(RdmCSOSN::Module& module, Args& a, Outcome& outcome) {
    PacketCodec::ServerResult result = module.SetCSOSN(a.delta, a.texts[0], a.texts[1]);
    // When rows come back, the log shows the first cell of the first one; with no packet or an
    // empty one it shows how many changes were sent.
    if (result.data && result.data->rowCount() > 0)
        outcome = [code = result.data->text(0, 0)] {
            return QStringLiteral("ok, CDERRO=%1").arg(code);
        };
    else
        outcome = [changes = a.delta.changes().size()] {
            return QStringLiteral("ok, %1 alterações").arg(changes);
        };
    return result;
}

// The outcome of a notification, marked as such in the log.
Outcome notified(Outcome outcome) {
    // Wraps the inner outcome so that formatting stays deferred. The test for an empty function is
    // needed because calling one throws std::bad_function_call.
    return [outcome = std::move(outcome)] {
        return (outcome ? outcome() : QString()) + QStringLiteral(" (notificação)");
    };
}

const std::vector<Method>& methods() {
    // Built on first use and constant afterwards, so findMethod() can return pointers into it.
    static const std::vector<Method> table{
        {RdmCSOSN::kGetCSOSN, {Param::Text, Param::Text, Param::Text, Param::Text}, getCSOSN},
        {RdmCSOSN::kSetCSOSN, {Param::Delta, Param::Text, Param::Text}, setCSOSN},
    };
    return table;
}

// The match is exact, case included; null means that the table has no such method.
const Method* findMethod(std::string_view name) {
    const QString wanted = fromUtf8(name);
    for (const Method& m : methods())
        if (m.declaration.name == wanted)
            return &m;
    return nullptr;
}

QString methodNames() {
    QStringList names;
    for (const Method& m : methods()) names << m.declaration.name;
    return names.join(QStringLiteral(" e "));
}

Args arguments(const Method& method, const dom::object& request) {
    dom::element p;
    if (request["params"].get(p))
        p = dom::element();  // absent: no parameters
    else if (p.type() == dom::element_type::OBJECT)
        throw RpcFault{RpcDispatcher::kInvalidParams,
                       QStringLiteral("Parâmetros nomeados não são aceitos: use uma lista.")};
    std::vector<dom::element> list;
    if (p.type() == dom::element_type::ARRAY)
        for (dom::element e : dom::array(p)) list.push_back(e);
    const RdmCSOSN::Method& declared = method.declaration;
    // Checked before the loop, which can then use params[i] for each element of the list.
    if (qsizetype(list.size()) != declared.arity())
        throw RpcFault{RpcDispatcher::kInvalidParams,
                       QStringLiteral("%1 espera %2 parâmetros (%3); vieram %4.")
                           .arg(declared.name)
                           .arg(declared.arity())
                           .arg(declared.parameters.join(QStringLiteral(", ")))
                           .arg(list.size())};
    Args args;
    for (size_t i = 0; i < list.size(); ++i) {
        if (method.params[i] == Param::Delta) {
            if (list[i].type() != dom::element_type::OBJECT)
                throw RpcFault{RpcDispatcher::kInvalidParams,
                               QStringLiteral("O parâmetro %1 de %2 deve ser um pacote de "
                                              "alterações.")
                                   .arg(i + 1)
                                   .arg(declared.name)};
            // Converted to an RpcFault here because answer() calls arguments() outside the inner
            // try that handles Exception.
            try {
                args.delta = DeltaDecoder::decode(list[i]);  // from the call's own document
            } catch (const Exception& e) {
                throw RpcFault{RpcDispatcher::kInvalidParams, e.message()};
            }
            continue;
        }
        std::string_view s;
        // get_string() succeeds for a JSON string only, so numbers and null are refused and not
        // converted.
        if (list[i].get_string().get(s))
            throw RpcFault{RpcDispatcher::kInvalidParams,
                           QStringLiteral("O parâmetro %1 de %2 deve ser um texto.")
                               .arg(i + 1)
                               .arg(declared.name)};
        args.texts.push_back(fromUtf8(s));
    }
    return args;
}

// Booleans, lists and objects are refused. An explicit null passes, which makes the call a request
// with a null id and not a notification.
bool isValidId(const dom::element& id) {
    switch (id.type()) {
        case dom::element_type::STRING:
        case dom::element_type::INT64:
        case dom::element_type::UINT64:
        case dom::element_type::DOUBLE:
        case dom::element_type::NULL_VALUE:
            return true;
        default:
            return false;
    }
}

// Answers one request of the body; empty for a notification, which gets no answer whatever
// its outcome. rawId is the id as the client wrote it.
std::string answer(RdmCSOSN::Module& module, const dom::element& element, const std::string& rawId,
                   RpcDispatcher::Call& call) {
    std::string id = "null";
    bool notification = false;
    try {
        dom::object request;
        if (element.get_object().get(request))
            throw RpcFault{RpcDispatcher::kInvalidRequest,
                           QStringLiteral("Chamada inválida: esperado um objeto JSON-RPC.")};
        dom::element idElement;
        const bool hasId = !request["id"].get(idElement);
        const bool idValid = hasId && isValidId(idElement);
        // Read before the other checks, so that their errors carry the client's id. The raw text
        // is preferred because it keeps the spelling, such as 1.0, and because the parsed value
        // may be the 0 that stands for an out-of-range number.
        if (idValid)
            id = rawId.empty() ? simdjson::to_string(idElement) : rawId;
        std::string_view version;
        if (request["jsonrpc"].get_string().get(version) || version != "2.0")
            throw RpcFault{RpcDispatcher::kInvalidRequest,
                           QStringLiteral("Chamada inválida: \"jsonrpc\" deve ser \"2.0\".")};
        std::string_view name;
        if (request["method"].get_string().get(name))
            throw RpcFault{RpcDispatcher::kInvalidRequest,
                           QStringLiteral("Chamada inválida: falta o nome do método.")};
        // Recorded before the remaining checks, so that calls they refuse appear in the log by
        // name.
        call.method = loggable(name);
        if (hasId && !idValid)
            throw RpcFault{RpcDispatcher::kInvalidRequest,
                           QStringLiteral("Chamada inválida: \"id\" deve ser um texto, um número "
                                          "ou null.")};
        // A scalar or null is an invalid request. An object passes here and is refused by
        // arguments() as invalid parameters, under another code.
        if (dom::element p; !request["params"].get(p) && p.type() != dom::element_type::ARRAY &&
                            p.type() != dom::element_type::OBJECT)
            throw RpcFault{RpcDispatcher::kInvalidRequest,
                           QStringLiteral("Chamada inválida: \"params\" deve ser uma lista.")};
        // Set only once the envelope has been checked. A malformed object without an id is
        // therefore answered, with a null id, while an unknown method in a well-formed
        // notification gets no answer.
        notification = !hasId;

        const Method* method = findMethod(name);
        // The three-argument arg() replaces its markers in one pass, so a %2 inside the client's
        // method name stays as it is.
        if (!method)
            throw RpcFault{RpcDispatcher::kMethodNotFound,
                           QStringLiteral("Método desconhecido: \"%1\". O módulo %2 tem %3.")
                               .arg(loggable(name), RdmCSOSN::kServerName, methodNames())};
        Args args = arguments(*method, request);
        PacketCodec::ServerResult result;
        // From here on the call was understood, so a failure of the module becomes a result with
        // ok false and not a JSON-RPC error.
        try {
            result = method->run(module, args, call.outcome);
            call.ended = result.ok ? ServerMetrics::Outcome::Ok : ServerMetrics::Outcome::Refused;
        } catch (const StoreError& e) {
            call.ended = ServerMetrics::Outcome::DatabaseError;
            result = PacketCodec::ServerResult{false, e.message(), std::nullopt, {}};
            // The detail goes to the log alone; the client gets just the message.
            call.outcome = [message = e.message(), detail = e.detail()] {
                return QStringLiteral("falha: %1 (%2)").arg(message, detail);
            };
        } catch (const Exception& e) {
            call.ended = ServerMetrics::Outcome::Refused;
            result = PacketCodec::ServerResult{false, e.message(), std::nullopt, {}};
            call.outcome = [message = e.message()] {
                return QStringLiteral("falha: %1").arg(message);
            };
        }
        if (notification) {
            call.outcome = notified(std::move(call.outcome));
            return {};
        }
        return resultBody(id, result);
    } catch (const RpcFault& fault) {
        // call.ended keeps its default, ProtocolError, because an RpcFault is thrown before the
        // module runs.
        call.outcome = [fault] {
            return QStringLiteral("erro %1: %2").arg(fault.code).arg(fault.message);
        };
        if (notification) {
            call.outcome = notified(std::move(call.outcome));
            return {};
        }
        return errorBody(id, fault.code, fault.message);
    } catch (const std::exception& e) {
        // Replaces an ending set earlier, since encoding the result happens inside this try too.
        call.ended = ServerMetrics::Outcome::InternalError;
        call.outcome = [what = std::string(e.what())] {
            return QStringLiteral("falha interna: %1").arg(QString::fromStdString(what));
        };
        if (notification)
            return {};
        const QString message = QStringLiteral("Erro interno do servidor de aplicação.");
        return resultBody(id, PacketCodec::ServerResult{false, message, std::nullopt, {}});
    }
}

// For a body refused as a whole: one answer with a null id and one log entry.
RpcDispatcher::Reply fault(int code, const QString& message) {
    RpcDispatcher::Reply reply;
    reply.body = errorBody("null", code, message);
    reply.calls.push_back({QStringLiteral("?"), [code, message] {
                               return QStringLiteral("erro %1: %2").arg(code).arg(message);
                           }});
    return reply;
}

}  // namespace

RpcDispatcher::Reply RpcDispatcher::dispatch(std::string_view body) {
    // Each parse overwrites the parser's previous document, so root and what is reached from it
    // last only until this thread parses again.
    thread_local dom::parser parser;
    const JsonScan scan = scanJson(body);
    dom::element root;
    simdjson::error_code error = parser.parse(body.data(), body.size()).get(root);
    // Valid JSON with a number out of the parser's range: such a number is never a valid
    // parameter, so it is read as 0 (ids are echoed from the scan as written).
    if ((error == simdjson::NUMBER_ERROR || error == simdjson::NUMBER_OUT_OF_RANGE) && scan.valid &&
        !scan.inRange.empty())
        error = parser.parse(scan.inRange).get(root);
    // Tested ahead of the general check, which a DEPTH_ERROR would also satisfy, so that excess
    // depth is not reported as a parse error.
    if (error == simdjson::DEPTH_ERROR || scan.tooDeep)
        return fault(kInvalidRequest,
                     QStringLiteral("Chamada inválida: JSON aninhado em mais de %1 níveis.")
                         .arg(JsonScan::kMaxDepth));
    if (error || !scan.valid)
        return fault(kParseError,
                     QStringLiteral("Erro de análise: o corpo da chamada não é um JSON válido."));

    Reply reply;
    if (root.type() != dom::element_type::ARRAY) {
        Call& call = reply.calls.emplace_back(Call{QStringLiteral("?"), {}});
        reply.body = answer(module_, root, scan.rootId, call);
        return reply;
    }
    const dom::array batch(root);
    // An empty batch gets a single error object, not an empty list.
    if (batch.size() == 0)
        return fault(kInvalidRequest, QStringLiteral("Chamada inválida: lote vazio."));
    // Requests of a batch run one after the other, in order.
    std::string answers;
    size_t index = 0;
    for (dom::element element : batch) {
        // The entry exists before the call runs, so a notification is logged too. The reference
        // holds for this turn of the loop only, as the next emplace_back may move the entries.
        Call& call = reply.calls.emplace_back(Call{QStringLiteral("?"), {}});
        const std::string& rawId =
            index < scan.elementIds.size() ? scan.elementIds[index] : std::string();
        std::string one = answer(module_, element, rawId, call);
        // Ids are matched to elements by position, so the index has to advance before the continue
        // that skips notifications.
        ++index;
        if (one.empty())
            continue;
        // The first answer opens the list and later ones follow a comma: request, notification,
        // request with answers A and B gives [A,B].
        answers += answers.empty() ? '[' : ',';
        answers += one;
    }
    if (!answers.empty()) {
        answers += ']';
        reply.body = std::move(answers);
    }
    return reply;
}
