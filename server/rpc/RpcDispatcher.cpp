#include "RpcDispatcher.h"

#include "CallFailure.h"
#include "CoverageFields.h"
#include "CsosnFields.h"
#include "DeltaDecoder.h"
#include "Exception.h"
#include "HistoryFields.h"
#include "JsonScan.h"
#include "PacketCodec.h"
#include "Principal.h"
#include "RdmCSOSN.h"
#include "RequestKeys.h"
#include "SqlRow.h"
#include "StoreError.h"

#include <simdjson.h>

#include <QScopeGuard>

#include <algorithm>
#include <array>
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
// Bytes: a text kept as the call's own UTF-8 (a whole file), without a copy of it.
enum class Param { Text, Secret, Delta, Packet, Bytes };

struct Args {
    std::vector<QString> texts;  // the text parameters, in order
    QByteArray secret;           // a password, kept out of QString so that it can be wiped
    DeltaPacket delta;           // the delta, for a method that takes one
    DataPacket packet;           // the packet, for a method that takes one
    QByteArray bytes;  // the Bytes parameter: views the call's document while the call runs
};

// The outcome of a notification, marked as such in the log.
std::function<QString()> notified(std::function<QString()> outcome) {
    return [outcome = std::move(outcome)] {
        return (outcome ? outcome() : QString()) + QStringLiteral(" (notificação)");
    };
}

}  // namespace

// What the calls of one body share: the module, the credential and where it comes from, and the
// answer as it is written: held until it is a piece long, then sent where it may stream.
struct RpcDispatcher::Context {
    Context(CsosnModule& m, Authenticator& a, std::string_view credential, const QString& from,
            const RpcDispatcher::Limits& bounds)
        : module(m), auth(a), authorization(credential), peer(from), limits(bounds) {}

    CsosnModule& module;
    Authenticator& auth;
    std::string_view authorization;
    const QString& peer;
    const RpcDispatcher::Limits& limits;
    QString requestKey;                              // the body's Idempotency-Key, if any
    const RpcDispatcher::Flush* flush = nullptr;     // where the answer may stream, if anywhere
    std::string out;                                 // the answer not sent yet
    size_t piece = RpcDispatcher::kFirstPieceBytes;  // out leaves once it is this long
    size_t flushes = 0;                              // pieces sent
    // A call of the body found its caller (or needed none): until then nothing streams, so
    // that a body of calls without a caller is still answered 401 as a whole.
    bool served = false;
    size_t streamedRows = 0;  // rows read of the GetCSOSN in progress
    bool full = false;        // the answer held whole reached its cap: no further call runs
    bool cut = false;         // the answer cannot be completed any more

    // Sends what is held once it is a piece long, where the answer may stream; false when
    // the client is gone.
    bool send() {
        if (!flush || !served || out.size() < piece)
            return true;
        piece = RpcDispatcher::kPieceBytes;
        const bool taken = (*flush)(std::move(out));
        ++flushes;
        out = std::string();
        out.reserve(RpcDispatcher::kPieceBytes + RpcDispatcher::kPieceBytes / 4);
        return taken;
    }
    // The answer is held whole (it cannot stream) and is past its cap.
    bool overCap() const { return !flush && out.size() > limits.maxAnswerBytes; }
};

namespace {

// One call being run: what its method reads and where its answer goes.
struct Invocation {
    RpcDispatcher::Context& context;
    const Principal* caller;  // null for a method that needs none
    Args& args;
    const std::string& id;  // as the answer writes it
    RpcDispatcher::Call& call;
    bool answered;  // not a notification: the answer goes to context.out
};

// Runs the method and appends its answer to context.out; throws what the call fails with.
using Run = void (*)(Invocation&);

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

QString tooLarge(const RpcDispatcher::Context& context) {
    return QStringLiteral(
               "A resposta passou do tamanho máximo que o servidor monta de uma vez "
               "(%1 bytes): peça menos registros por chamada ou use HTTP/1.1, que a "
               "recebe em partes.")
        .arg(context.limits.maxAnswerBytes);
}

// The answer of a method that answers the server's result envelope.
void packetAnswer(Invocation& in, const PacketCodec::ServerResult& result) {
    in.call.ended = result.ok ? ServerMetrics::Outcome::Ok : ServerMetrics::Outcome::Refused;
    if (in.answered)
        in.context.out += resultBody(in.id, result);
}

// A row of values as a packet's row: JSON strings, null for none.
template <size_t N>
void appendValues(std::string& out, const std::array<std::optional<std::string_view>, N>& values) {
    out += '[';
    for (size_t c = 0; c < N; ++c) {
        if (c)
            out += ',';
        if (values[c])
            PacketCodec::appendJsonString(out, *values[c]);
        else
            out += "null";
    }
    out += ']';
}

void appendRow(std::string& out, const SqlRow& row, int columns = CsosnFields::Count) {
    out += '[';
    for (int c = 0; c < columns; ++c) {
        if (c)
            out += ',';
        if (const std::optional<std::string_view> value = row.value(c))
            PacketCodec::appendJsonString(out, *value);
        else
            out += "null";
    }
    out += ']';
}

// A packet answer written as its rows are read, straight into the response around them, with no
// packet in between: the same text as the packet's envelope. Where the answer streams it leaves
// in pieces as it grows, so that reading, encoding and sending overlap and the server never holds
// the whole of it; a failure once a piece went out can only cut the answer. read(put) reads the
// rows, calling put(append) for each with what writes its values; the count of rows is answered.
template <class Read>
size_t streamPacket(Invocation& in, const std::vector<PacketField>& fields, Read&& read) {
    RpcDispatcher::Context& context = in.context;
    std::string& out = context.out;
    if (in.answered) {
        out += "{\"jsonrpc\":\"2.0\",\"id\":";
        out += in.id;
        out += ",\"result\":{\"ok\":true,\"data\":";
        PacketCodec::appendPacketHead(out, fields);
    }
    size_t rows = 0;
    context.streamedRows = 0;
    read([&](const auto& append) {
        if (!in.answered) {
            ++rows;
            return;
        }
        if (rows++)
            out += ',';
        append(out);
        context.streamedRows = rows;
        if (!context.send())
            throw AnswerAbandoned{rows};
        if (context.overCap())
            throw RpcFault{RpcDispatcher::kAnswerTooLarge, tooLarge(context)};
    });
    in.call.ended = ServerMetrics::Outcome::Ok;
    if (in.answered) {
        PacketCodec::appendPacketTail(out);
        out += ",\"byref\":[]}}";
    }
    return rows;
}

void getCSOSN(Invocation& in) {
    const Args& a = in.args;
    const size_t rows = streamPacket(in, CsosnFields::packetFields(), [&](const auto& put) {
        in.context.module.eachCSOSN(
            a.texts[0], a.texts[1], a.texts[2], a.texts[3],
            [&](const SqlRow& row) { put([&](std::string& out) { appendRow(out, row); }); });
    });
    in.call.outcome = [rows] { return QStringLiteral("ok, %1 registros").arg(rows); };
}

void setCSOSN(Invocation& in) {
    Args& a = in.args;
    PacketCodec::ServerResult result = in.context.module.SetCSOSNAs(
        in.caller->auditName(), a.delta, a.texts[0], a.texts[1], in.context.requestKey);
    if (result.data && result.data->rowCount() > 0)
        in.call.outcome = [code = result.data->text(0, 0)] {
            return QStringLiteral("ok, CDERRO=%1").arg(code);
        };
    else
        in.call.outcome = [changes = a.delta.changes().size()] {
            return QStringLiteral("ok, %1 alterações").arg(changes);
        };
    packetAnswer(in, result);
}

// GetHistCSOSN streamed as GetCSOSN is: a long history leaves in pieces while it is read, and
// the client lists its first rows before the rest arrives.
void getHistCSOSN(Invocation& in) {
    const Args& a = in.args;
    const int columns = int(HistoryFields::fields().size());
    const size_t rows = streamPacket(in, HistoryFields::packetFields(), [&](const auto& put) {
        const SqlRowHandler onRow = [&](const SqlRow& row) {
            put([&](std::string& out) { appendRow(out, row, columns); });
        };
        if (a.texts.size() == 4)
            in.context.module.eachHistCSOSN(a.texts[0], a.texts[1], a.texts[2], a.texts[3], onRow);
        else
            in.context.module.eachHistCSOSN(a.texts[0], onRow);
    });
    in.call.outcome = [rows] { return QStringLiteral("ok, %1 alterações no histórico").arg(rows); };
}

// GetCoberturaCSOSN streamed as GetCSOSN is, within the answer's cap where it is held whole: a
// report of many registrations × products is never whole in the server.
void getCoberturaCSOSN(Invocation& in) {
    const Args& a = in.args;
    const size_t rows = streamPacket(in, CoverageFields::packetFields(), [&](const auto& put) {
        in.context.module.eachCobertura(
            a.texts[0], a.texts[1], a.texts[2], a.texts[3], a.texts[4],
            [&](const CoverageReport::Finding& finding) {
                put([&](std::string& out) { appendValues(out, finding); });
            });
    });
    in.call.outcome = [rows] { return QStringLiteral("ok, %1 achados de cobertura").arg(rows); };
}

void importCSOSN(Invocation& in) {
    const Args& a = in.args;
    PacketCodec::ServerResult result =
        in.context.module.ImportCSOSNAs(in.caller->auditName(), a.bytes, a.texts[0], a.texts[1],
                                        a.texts[2], a.texts[3], a.texts[4]);
    in.call.outcome = [lines = result.data ? result.data->rowCount() : 0, apply = a.texts[4]] {
        return QStringLiteral("ok, %1 linhas%2")
            .arg(lines)
            .arg(apply == RdmCSOSN::kStore ? QStringLiteral(" gravadas") : QString());
    };
    packetAnswer(in, result);
}

// Login(user, password): the session's token, or one refusal whatever the reason.
void login(Invocation& in) {
    const QString& name = in.args.texts[0];
    const Authenticator::LoginResult result =
        in.context.auth.login(name, std::move(in.args.secret), in.context.peer);
    in.call.outcome = [line = result.logLine] { return line; };
    in.call.ended = result.ok ? ServerMetrics::Outcome::Ok : ServerMetrics::Outcome::Refused;
    if (!in.answered)
        return;
    if (!result.ok) {
        in.context.out += rawResultBody(in.id, failure(result.message));
        return;
    }
    std::string out = "{\"ok\":true,\"token\":";
    appendQString(out, QString::fromLatin1(result.token));
    out += ",\"expires\":";
    appendQString(out, result.expires.toString(Qt::ISODate));
    out += ",\"user\":";
    appendQString(out, name);
    out += ",\"role\":";
    appendQString(out, Roles::name(result.role));
    in.context.out += rawResultBody(in.id, out + '}');
}

// Logout(): ends the session of the call's own credential.
void logout(Invocation& in) {
    in.context.auth.logout(in.context.authorization);
    in.call.ended = ServerMetrics::Outcome::Ok;
    in.call.outcome = [] { return QStringLiteral("sessão encerrada"); };
    if (in.answered)
        in.context.out += rawResultBody(in.id, "{\"ok\":true}");
}

// The answer rows of ResolveCSOSN; a packet without the items' fields is a wrong parameter.
void resolveCSOSN(Invocation& in) {
    PacketCodec::ServerResult result;
    try {
        result = in.context.module.ResolveCSOSN(in.args.packet);
    } catch (const CsosnResolver::MalformedItems& e) {
        throw RpcFault{RpcDispatcher::kInvalidParams, e.message};
    }
    in.call.outcome = [items = in.args.packet.rowCount(),
                       rows = result.data ? result.data->rowCount() : 0] {
        return QStringLiteral("ok, %1 itens, %2 linhas").arg(items).arg(rows);
    };
    packetAnswer(in, result);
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
        {RdmCSOSN::kResolveCSOSN, {Param::Packet}, resolveCSOSN},
        {RdmCSOSN::kImportCSOSN,
         {Param::Bytes, Param::Text, Param::Text, Param::Text, Param::Text, Param::Text},
         importCSOSN},
        {RdmCSOSN::kLogin, {Param::Text, Param::Secret}, login, false},
        {RdmCSOSN::kLogout, {}, logout, false},
        {RdmCSOSN::kGetCoberturaCSOSN,
         {Param::Text, Param::Text, Param::Text, Param::Text, Param::Text},
         getCoberturaCSOSN},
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
        if (method.params[i] == Param::Packet) {
            if (list[i].type() != dom::element_type::OBJECT)
                throw RpcFault{RpcDispatcher::kInvalidParams,
                               QStringLiteral("O parâmetro %1 de %2 deve ser um pacote.")
                                   .arg(i + 1)
                                   .arg(declared.name)};
            try {
                args.packet = PacketCodec::decodePacket(simdjson::to_string(list[i]));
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
        if (method.params[i] == Param::Bytes)
            args.bytes = QByteArray::fromRawData(s.data(), qsizetype(s.size()));
        else if (method.params[i] == Param::Secret)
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

// How a call that failed ends: its answer in place of what it wrote (none to a notification),
// its count and its log line. Once part of its answer went out it can only be cut.
void failed(RpcDispatcher::Context& context, RpcDispatcher::Call& call, const std::string& id,
            bool notification, size_t mark, size_t flushesAtMark, CallFailure f) {
    call.ended = f.ended;
    call.unauthenticated = f.unauthenticated;
    if (context.flushes != flushesAtMark) {
        if (!f.abandoned)
            f.logLine += QStringLiteral("; resposta interrompida após %1 registros")
                             .arg(context.streamedRows);
        context.cut = true;
        call.outcome = [line = f.logLine] { return line; };
        return;
    }
    context.out.resize(mark);
    call.outcome = [line = f.logLine] { return line; };
    if (notification) {
        call.outcome = notified(std::move(call.outcome));
        return;
    }
    if (f.code)
        context.out += errorBody(id, f.code, f.message, f.data);
    else
        context.out +=
            resultBody(id, PacketCodec::ServerResult{false, f.message, std::nullopt, {}});
}

// Answers one request of the body into context.out; nothing for a notification, which gets no
// answer whatever its outcome. rawId is the id as the client wrote it.
void answer(RpcDispatcher::Context& context, const dom::element& element, const std::string& rawId,
            RpcDispatcher::Call& call) {
    const size_t mark = context.out.size();
    const size_t flushesAtMark = context.flushes;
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
        if (context.full)
            throw RpcFault{RpcDispatcher::kAnswerTooLarge,
                           tooLarge(context) + QStringLiteral(" Esta chamada não foi executada.")};

        // A method that needs a caller, or one the module does not have, asks who calls first,
        // so that a caller without a credential learns nothing of the module.
        const Method* method = findMethod(name);
        std::optional<Principal> identified;
        if (!method || method->identified)
            identified = identifiedCaller(context);
        const Principal* caller = identified ? &*identified : nullptr;
        context.served = true;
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
        Invocation invocation{context, caller, args, id, call, !notification};
        method->run(invocation);
        if (notification)
            call.outcome = notified(std::move(call.outcome));
    } catch (...) {
        failed(context, call, id, notification, mark, flushesAtMark, classifyCurrentException());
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

RpcDispatcher::Reply batchTooLarge(size_t calls, int cap) {
    return fault(RpcDispatcher::kBatchTooLarge,
                 QStringLiteral("Lote com %1 chamadas: o servidor aceita até %2 por lote. "
                                "Nenhuma foi executada.")
                     .arg(calls)
                     .arg(cap));
}

}  // namespace

RpcDispatcher::Reply RpcDispatcher::dispatch(std::string_view body, std::string_view authorization,
                                             const QString& peer, const Flush& flush,
                                             const std::function<void()>& betweenCalls,
                                             const QString& requestKey) {
    if (!requestKey.isEmpty() && !RequestKeys::valid(requestKey))
        return fault(kInvalidRequest,
                     QStringLiteral("Idempotency-Key inválida: use de 1 a %1 letras, algarismos "
                                    "ou - _ . :")
                         .arg(RequestKeys::kMaxLength));
    Context context(module_, auth_, authorization, peer, limits_);
    context.requestKey = requestKey;
    if (flush)
        context.flush = &flush;
    Reply reply = dispatchIn(context, body, betweenCalls);
    reply.streamed = context.flushes > 0;
    reply.cut = context.cut;
    const bool unauthenticated =
        !reply.calls.empty() && std::all_of(reply.calls.begin(), reply.calls.end(),
                                            [](const Call& c) { return c.unauthenticated; });
    if (unauthenticated)
        reply.httpStatus = 401;
    return reply;
}

RpcDispatcher::Reply RpcDispatcher::dispatchIn(Context& context, std::string_view body,
                                               const std::function<void()>& betweenCalls) {
    // Two bodies may be read on one thread at a time: a batch lets a waiting call run between
    // two of its own (betweenCalls), whose document must not replace the batch's.
    thread_local dom::parser parsers[2];
    thread_local int depth = 0;
    std::optional<dom::parser> own;
    dom::parser& parser = depth < 2 ? parsers[depth] : own.emplace();
    ++depth;
    const auto leave = qScopeGuard([] { --depth; });
    const JsonScan scan = scanJson(body);
    // A batch past the cap is refused before it is parsed: its document would take memory for
    // calls that never run.
    if (scan.valid && !scan.tooDeep && scan.elementIds.size() > size_t(limits_.maxBatchCalls))
        return batchTooLarge(scan.elementIds.size(), limits_.maxBatchCalls);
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
        Call& call = reply.calls.emplace_back(Call{QStringLiteral("?"), {}});
        answer(context, root, scan.rootId, call);
        if (!context.cut)
            reply.body = std::move(context.out);
        return reply;
    }
    // One key is one change: in a batch it would stand for several.
    if (!context.requestKey.isEmpty())
        return fault(kInvalidRequest,
                     QStringLiteral("Idempotency-Key vale para uma chamada sozinha, não para um "
                                    "lote."));
    const dom::array batch(root);
    if (batch.size() == 0)
        return fault(kInvalidRequest, QStringLiteral("Chamada inválida: lote vazio."));
    if (batch.size() > size_t(limits_.maxBatchCalls))
        return batchTooLarge(batch.size(), limits_.maxBatchCalls);
    // Requests of a batch run one after the other, in order; their answers leave as they come.
    reply.calls.reserve(batch.size());
    bool any = false;  // an answer was written
    size_t index = 0;
    for (dom::element element : batch) {
        Call& call = reply.calls.emplace_back(Call{QStringLiteral("?"), {}});
        const std::string& rawId =
            index < scan.elementIds.size() ? scan.elementIds[index] : std::string();
        ++index;
        const size_t before = context.out.size();
        const size_t flushes = context.flushes;
        context.out += any ? ',' : '[';
        answer(context, element, rawId, call);
        if (context.cut)
            break;
        if (context.flushes == flushes && context.out.size() == before + 1)
            context.out.resize(before);  // a notification: nothing to answer
        else
            any = true;
        if (!context.send()) {
            context.cut = true;  // the client is gone: the rest of the batch does not run
            break;
        }
        if (context.overCap())
            context.full = true;
        if (betweenCalls)
            betweenCalls();
    }
    if (any && !context.cut) {
        context.out += ']';
        reply.body = std::move(context.out);
    }
    return reply;
}
