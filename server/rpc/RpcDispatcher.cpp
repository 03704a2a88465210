#include "RpcDispatcher.h"

#include "CallFailure.h"
#include "CsosnFields.h"
#include "DeltaDecoder.h"
#include "Exception.h"
#include "JsonScan.h"
#include "PacketCodec.h"
#include "Principal.h"
#include "RdmCSOSN.h"
#include "SqlRow.h"
#include "StoreError.h"

#include <simdjson.h>

#include <algorithm>
#include <optional>
#include <vector>

namespace dom = simdjson::dom;

namespace {

QString fromUtf8(std::string_view s) {
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

void appendQString(std::string& out, const QString& s) {
    const QByteArray utf8 = s.toUtf8();
    PacketCodec::appendJsonString(out, std::string_view(utf8.constData(), size_t(utf8.size())));
}

std::string errorBody(const std::string& id, int code, const QString& message,
                      const std::string& data = {}) {
    std::string out = "{\"jsonrpc\":\"2.0\",\"id\":" + id +
                      ",\"error\":{\"code\":" + std::to_string(code) + ",\"message\":";
    appendQString(out, message);
    if (!data.empty())
        out += ",\"data\":" + data;
    out += "}}";
    return out;
}

std::string rawResultBody(const std::string& id, const std::string& result) {
    return "{\"jsonrpc\":\"2.0\",\"id\":" + id + ",\"result\":" + result + '}';
}

std::string failure(const QString& message) {
    std::string out = "{\"ok\":false,\"message\":";
    appendQString(out, message);
    return out + '}';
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
    for (char c : name.substr(0, 40)) s += (c >= 0x20 && c < 0x7F) ? QChar(c) : QChar(u'?');
    return s;
}

// The parameters of a call, checked against what its method takes.
enum class Param { Text, Secret, Delta };

struct Args {
    std::vector<QString> texts;  // the text parameters, in order
    QByteArray secret;           // a password, kept out of QString so that it can be wiped
    DeltaPacket delta;           // the delta, for a method that takes one
};

// The outcome of a notification, marked as such in the log.
std::function<QString()> notified(std::function<QString()> outcome) {
    return [outcome = std::move(outcome)] {
        return (outcome ? outcome() : QString()) + QStringLiteral(" (notificação)");
    };
}

}  // namespace

// What the calls of one body share: the module, the credential and where it comes from.
struct RpcDispatcher::Context {
    CsosnModule& module;
    Authenticator& auth;
    std::string_view authorization;
    const QString& peer;
    const RpcDispatcher::Flush* flush = nullptr;  // where a streamed answer goes, if anywhere
    bool streamed = false;                        // a piece of the answer went out
    size_t streamedRows = 0;                      // ... and the rows read by then
    bool cut = false;                             // the call failed after that
};

namespace {

// One call being run: what its method reads and where its answer goes.
struct Invocation {
    RpcDispatcher::Context& context;
    const Principal* caller;  // null for a method that needs none
    Args& args;
    const std::string& id;  // as the answer writes it
    RpcDispatcher::Call& call;
    const RpcDispatcher::Flush* flush;  // a streamed answer's way out, null for none
};

// Runs the method and answers its whole response body; throws what the call fails with.
using Run = std::string (*)(Invocation&);

// A method of the module: its declaration (name, parameters), what each parameter is, how it
// is called, and whether it needs a caller; alternative: another parameter list it also takes.
struct Method {
    const RdmCSOSN::Method& declaration;
    std::vector<Param> params;
    Run run;
    bool identified = true;
    const RdmCSOSN::Method* alternative = nullptr;
};

// GetHistCSOSN for the assignments of a header filter.
const RdmCSOSN::Method kGetHistByFilter = {
    RdmCSOSN::kGetHistCSOSN.name,
    {QStringLiteral("empresa"), QStringLiteral("inscrição estadual"),
     QStringLiteral("entrada/saída"), QStringLiteral("tipo de operação")}};

// The answer of a method that answers the server's result envelope.
std::string packetAnswer(Invocation& in, const PacketCodec::ServerResult& result) {
    in.call.ended = result.ok ? ServerMetrics::Outcome::Ok : ServerMetrics::Outcome::Refused;
    return resultBody(in.id, result);
}

void appendRow(std::string& out, const SqlRow& row) {
    out += '[';
    for (int c = 0; c < CsosnFields::Count; ++c) {
        if (c)
            out += ',';
        if (const std::optional<std::string_view> value = row.value(c))
            PacketCodec::appendJsonString(out, *value);
        else
            out += "null";
    }
    out += ']';
}

// GetCSOSN written as its rows are read, straight into the response around them, with no packet
// in between: the same text as the packet's envelope. With a flush the answer leaves in pieces
// as it grows, so that reading, encoding and sending overlap and the server never holds the
// whole of it; a failure once a piece went out can only cut the answer.
std::string getCSOSN(Invocation& in) {
    constexpr size_t kPiece = RpcDispatcher::kPieceBytes;
    size_t piece = RpcDispatcher::kFirstPieceBytes;  // then kPiece
    RpcDispatcher::Context& context = in.context;
    const RpcDispatcher::Flush* flush = in.flush;
    const Args& a = in.args;
    std::string out;
    if (flush)
        out.reserve(kPiece + kPiece / 4);
    out += "{\"jsonrpc\":\"2.0\",\"id\":";
    out += in.id;
    out += ",\"result\":{\"ok\":true,\"data\":";
    PacketCodec::appendPacketHead(out, CsosnFields::packetFields());
    size_t rows = 0;
    context.module.eachCSOSN(a.texts[0], a.texts[1], a.texts[2], a.texts[3],
                             [&](const SqlRow& row) {
                                 if (rows++)
                                     out += ',';
                                 appendRow(out, row);
                                 if (!flush || out.size() < piece)
                                     return;
                                 piece = kPiece;
                                 const bool taken = (*flush)(std::move(out));
                                 context.streamed = true;  // the answer has begun
                                 context.streamedRows = rows;
                                 if (!taken)
                                     throw AnswerAbandoned{rows};
                                 out = std::string();
                                 out.reserve(kPiece + kPiece / 4);
                             });
    context.streamedRows = rows;
    in.call.ended = ServerMetrics::Outcome::Ok;
    in.call.outcome = [rows] { return QStringLiteral("ok, %1 registros").arg(rows); };
    PacketCodec::appendPacketTail(out);
    out += ",\"byref\":[]}}";
    return out;
}

std::string setCSOSN(Invocation& in) {
    Args& a = in.args;
    PacketCodec::ServerResult result =
        in.context.module.SetCSOSNAs(in.caller->auditName(), a.delta, a.texts[0], a.texts[1]);
    if (result.data && result.data->rowCount() > 0)
        in.call.outcome = [code = result.data->text(0, 0)] {
            return QStringLiteral("ok, CDERRO=%1").arg(code);
        };
    else
        in.call.outcome = [changes = a.delta.changes().size()] {
            return QStringLiteral("ok, %1 alterações").arg(changes);
        };
    return packetAnswer(in, result);
}

std::string getHistCSOSN(Invocation& in) {
    const Args& a = in.args;
    CsosnModule& module = in.context.module;
    PacketCodec::ServerResult result =
        a.texts.size() == 4 ? module.GetHistCSOSN(a.texts[0], a.texts[1], a.texts[2], a.texts[3])
                            : module.GetHistCSOSN(a.texts[0]);
    in.call.outcome = [rows = result.data ? result.data->rowCount() : 0] {
        return QStringLiteral("ok, %1 alterações no histórico").arg(rows);
    };
    return packetAnswer(in, result);
}

// Login(user, password): the session's token, or one refusal whatever the reason.
std::string login(Invocation& in) {
    const QString& name = in.args.texts[0];
    const Authenticator::LoginResult result =
        in.context.auth.login(name, std::move(in.args.secret), in.context.peer);
    in.call.outcome = [line = result.logLine] { return line; };
    in.call.ended = result.ok ? ServerMetrics::Outcome::Ok : ServerMetrics::Outcome::Refused;
    if (!result.ok)
        return rawResultBody(in.id, failure(result.message));
    std::string out = "{\"ok\":true,\"token\":";
    appendQString(out, QString::fromLatin1(result.token));
    out += ",\"expires\":";
    appendQString(out, result.expires.toString(Qt::ISODate));
    out += ",\"user\":";
    appendQString(out, name);
    out += ",\"role\":";
    appendQString(out, Roles::name(result.role));
    return rawResultBody(in.id, out + '}');
}

// Logout(): ends the session of the call's own credential.
std::string logout(Invocation& in) {
    in.context.auth.logout(in.context.authorization);
    in.call.ended = ServerMetrics::Outcome::Ok;
    in.call.outcome = [] { return QStringLiteral("sessão encerrada"); };
    return rawResultBody(in.id, "{\"ok\":true}");
}

const std::vector<Method>& methods() {
    static const std::vector<Method> table{
        {RdmCSOSN::kGetCSOSN, {Param::Text, Param::Text, Param::Text, Param::Text}, getCSOSN},
        {RdmCSOSN::kSetCSOSN, {Param::Delta, Param::Text, Param::Text}, setCSOSN},
        {RdmCSOSN::kGetHistCSOSN,
         {Param::Text, Param::Text, Param::Text, Param::Text},
         getHistCSOSN,
         true,
         &kGetHistByFilter},
        {RdmCSOSN::kLogin, {Param::Text, Param::Secret}, login, false},
        {RdmCSOSN::kLogout, {}, logout, false},
    };
    return table;
}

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
    return names.join(QStringLiteral(", "));
}

Args arguments(const Method& method, const dom::object& request) {
    // An absent "params" is an empty list. A default-built element has no document behind
    // it and must never be inspected, so absence is kept apart from the element itself.
    std::vector<dom::element> list;
    if (dom::element p; !request["params"].get(p)) {
        if (p.type() == dom::element_type::OBJECT)
            throw RpcFault{RpcDispatcher::kInvalidParams,
                           QStringLiteral("Parâmetros nomeados não são aceitos: use uma lista.")};
        if (p.type() == dom::element_type::ARRAY)
            for (dom::element e : dom::array(p)) list.push_back(e);
    }
    const RdmCSOSN::Method& declared =
        method.alternative && qsizetype(list.size()) == method.alternative->arity()
            ? *method.alternative
            : method.declaration;
    if (qsizetype(list.size()) != declared.arity())
        throw RpcFault{RpcDispatcher::kInvalidParams,
                       QStringLiteral("%1 espera %2 %3 (%4); vieram %5.")
                           .arg(declared.name)
                           .arg(declared.arity())
                           .arg(declared.arity() == 1 ? QStringLiteral("parâmetro")
                                                      : QStringLiteral("parâmetros"))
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
            try {
                args.delta = DeltaDecoder::decode(list[i]);  // from the call's own document
            } catch (const Exception& e) {
                throw RpcFault{RpcDispatcher::kInvalidParams, e.message()};
            }
            continue;
        }
        std::string_view s;
        if (list[i].get_string().get(s))
            throw RpcFault{RpcDispatcher::kInvalidParams,
                           QStringLiteral("O parâmetro %1 de %2 deve ser um texto.")
                               .arg(i + 1)
                               .arg(declared.name)};
        if (method.params[i] == Param::Secret)
            args.secret = QByteArray(s.data(), qsizetype(s.size()));
        else
            args.texts.push_back(fromUtf8(s));
    }
    return args;
}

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

// Who calls, for a method that needs a caller: refused without one. Asked anew for every call,
// also inside a batch: a call after the batch's own Logout, or after its user was disabled or
// its session ended elsewhere, finds no caller.
Principal identifiedCaller(RpcDispatcher::Context& context) {
    const Authenticator::Identity identity = context.auth.identify(context.authorization);
    if (!identity.principal)
        throw RpcFault{
            RpcDispatcher::kUnauthenticated,
            identity.loginOffered
                ? QStringLiteral(
                      "É preciso entrar com usuário e senha: a sessão não existe ou expirou.")
                : QStringLiteral("Acesso recusado: token de acesso ausente ou inválido."),
            identity.loginOffered ? "{\"login\":true}" : "{\"login\":false}", true};
    return *identity.principal;
}

// How a call that failed ends: its answer (none to a notification, and none once a streamed
// answer began, which is cut instead), its count and its log line.
std::string failed(RpcDispatcher::Context& context, RpcDispatcher::Call& call,
                   const std::string& id, bool notification, CallFailure f) {
    call.ended = f.ended;
    call.unauthenticated = f.unauthenticated;
    if (context.streamed) {
        if (!f.abandoned)
            f.logLine += QStringLiteral("; resposta interrompida após %1 registros")
                             .arg(context.streamedRows);
        context.cut = true;
        call.outcome = [line = f.logLine] { return line; };
        return {};
    }
    call.outcome = [line = f.logLine] { return line; };
    if (notification) {
        call.outcome = notified(std::move(call.outcome));
        return {};
    }
    if (f.code)
        return errorBody(id, f.code, f.message, f.data);
    return resultBody(id, PacketCodec::ServerResult{false, f.message, std::nullopt, {}});
}

// Answers one request of the body; empty for a notification, which gets no answer whatever
// its outcome. rawId is the id as the client wrote it.
std::string answer(RpcDispatcher::Context& context, const dom::element& element,
                   const std::string& rawId, RpcDispatcher::Call& call) {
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
        call.method = loggable(name);
        if (hasId && !idValid)
            throw RpcFault{RpcDispatcher::kInvalidRequest,
                           QStringLiteral("Chamada inválida: \"id\" deve ser um texto, um número "
                                          "ou null.")};
        if (dom::element p; !request["params"].get(p) && p.type() != dom::element_type::ARRAY &&
                            p.type() != dom::element_type::OBJECT)
            throw RpcFault{RpcDispatcher::kInvalidRequest,
                           QStringLiteral("Chamada inválida: \"params\" deve ser uma lista.")};
        notification = !hasId;

        // A method that needs a caller, or one the module does not have, asks who calls first,
        // so that a caller without a credential learns nothing of the module.
        const Method* method = findMethod(name);
        std::optional<Principal> identified;
        if (!method || method->identified)
            identified = identifiedCaller(context);
        const Principal* caller = identified ? &*identified : nullptr;
        if (!method)
            throw RpcFault{RpcDispatcher::kMethodNotFound,
                           QStringLiteral("Método desconhecido: \"%1\". O módulo %2 tem %3.")
                               .arg(loggable(name), RdmCSOSN::kServerName, methodNames())};
        if (caller && !Roles::mayCall(caller->role, method->declaration.name))
            throw RpcFault{RpcDispatcher::kForbidden,
                           QStringLiteral("%1 (perfil %2) não tem permissão para %3.")
                               .arg(caller->kind == Principal::Kind::User
                                        ? QStringLiteral("O usuário ") + caller->user
                                        : caller->auditName(),
                                    Roles::name(caller->role), method->declaration.name)};
        Args args = arguments(*method, request);
        Invocation invocation{context, caller, args,
                              id,      call,   notification ? nullptr : context.flush};
        std::string out = method->run(invocation);
        if (!notification)
            return out;
        call.outcome = notified(std::move(call.outcome));
        return {};
    } catch (...) {
        return failed(context, call, id, notification, classifyCurrentException());
    }
}

RpcDispatcher::Reply fault(int code, const QString& message) {
    RpcDispatcher::Reply reply;
    reply.body = errorBody("null", code, message);
    reply.calls.push_back({QStringLiteral("?"), [code, message] {
                               return QStringLiteral("erro %1: %2").arg(code).arg(message);
                           }});
    return reply;
}

}  // namespace

RpcDispatcher::Reply RpcDispatcher::dispatch(std::string_view body, std::string_view authorization,
                                             const QString& peer, const Flush& flush) {
    Context context{module_, auth_, authorization, peer};
    Reply reply = dispatchIn(context, body, flush);
    reply.streamed = context.streamed;
    reply.cut = context.cut;
    const bool unauthenticated =
        !reply.calls.empty() && std::all_of(reply.calls.begin(), reply.calls.end(),
                                            [](const Call& c) { return c.unauthenticated; });
    if (unauthenticated)
        reply.httpStatus = 401;
    return reply;
}

RpcDispatcher::Reply RpcDispatcher::dispatchIn(Context& context, std::string_view body,
                                               const Flush& flush) {
    thread_local dom::parser parser;
    const JsonScan scan = scanJson(body);
    dom::element root;
    simdjson::error_code error = parser.parse(body.data(), body.size()).get(root);
    // Valid JSON with a number out of the parser's range: such a number is never a valid
    // parameter, so it is read as 0 (ids are echoed from the scan as written).
    if ((error == simdjson::NUMBER_ERROR || error == simdjson::NUMBER_OUT_OF_RANGE) && scan.valid &&
        !scan.inRange.empty())
        error = parser.parse(scan.inRange).get(root);
    if (error == simdjson::DEPTH_ERROR || scan.tooDeep)
        return fault(kInvalidRequest,
                     QStringLiteral("Chamada inválida: JSON aninhado em mais de %1 níveis.")
                         .arg(JsonScan::kMaxDepth));
    if (error || !scan.valid)
        return fault(kParseError,
                     QStringLiteral("Erro de análise: o corpo da chamada não é um JSON válido."));

    Reply reply;
    if (root.type() != dom::element_type::ARRAY) {
        if (flush)
            context.flush = &flush;
        Call& call = reply.calls.emplace_back(Call{QStringLiteral("?"), {}});
        reply.body = answer(context, root, scan.rootId, call);
        return reply;
    }
    const dom::array batch(root);
    if (batch.size() == 0)
        return fault(kInvalidRequest, QStringLiteral("Chamada inválida: lote vazio."));
    // Requests of a batch run one after the other, in order.
    std::string answers;
    size_t index = 0;
    for (dom::element element : batch) {
        Call& call = reply.calls.emplace_back(Call{QStringLiteral("?"), {}});
        const std::string& rawId =
            index < scan.elementIds.size() ? scan.elementIds[index] : std::string();
        std::string one = answer(context, element, rawId, call);
        ++index;
        if (one.empty())
            continue;
        answers += answers.empty() ? '[' : ',';
        answers += one;
    }
    if (!answers.empty()) {
        answers += ']';
        reply.body = std::move(answers);
    }
    return reply;
}
