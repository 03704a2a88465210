#include "RpcDispatcher.h"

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

// A refusal of the request itself, answered as a JSON-RPC error.
struct RpcFault {
    int code;
    QString message;
    std::string data = {};  // JSON of the error's "data", empty for none
};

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
enum class Param { Text, Delta };

struct Args {
    std::vector<QString> texts;  // the text parameters, in order
    DeltaPacket delta;           // the delta, for a method that takes one
};

using Outcome = std::function<QString()>;
using Run = PacketCodec::ServerResult (*)(CsosnModule&, const Principal& caller, Args&,
                                          Outcome& outcome);

// A method of the module: its declaration (name, parameters), what each parameter is, and how
// it is called; alternative: another parameter list the method also takes.
struct Method {
    const RdmCSOSN::Method& declaration;
    std::vector<Param> params;
    Run run;
    const RdmCSOSN::Method* alternative = nullptr;
};

// GetHistCSOSN for the assignments of a header filter.
const RdmCSOSN::Method kGetHistByFilter = {
    RdmCSOSN::kGetHistCSOSN.name,
    {QStringLiteral("empresa"), QStringLiteral("inscrição estadual"),
     QStringLiteral("entrada/saída"), QStringLiteral("tipo de operação")}};

PacketCodec::ServerResult getCSOSN(CsosnModule& module, const Principal&, Args& a,
                                   Outcome& outcome) {
    PacketCodec::ServerResult result =
        module.GetCSOSN(a.texts[0], a.texts[1], a.texts[2], a.texts[3]);
    outcome = [rows = result.data ? result.data->rowCount() : 0] {
        return QStringLiteral("ok, %1 registros").arg(rows);
    };
    return result;
}

PacketCodec::ServerResult setCSOSN(CsosnModule& module, const Principal& caller, Args& a,
                                   Outcome& outcome) {
    PacketCodec::ServerResult result =
        module.SetCSOSNAs(caller.auditName(), a.delta, a.texts[0], a.texts[1]);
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

PacketCodec::ServerResult getHistCSOSN(CsosnModule& module, const Principal&, Args& a,
                                       Outcome& outcome) {
    PacketCodec::ServerResult result =
        a.texts.size() == 4 ? module.GetHistCSOSN(a.texts[0], a.texts[1], a.texts[2], a.texts[3])
                            : module.GetHistCSOSN(a.texts[0]);
    outcome = [rows = result.data ? result.data->rowCount() : 0] {
        return QStringLiteral("ok, %1 alterações no histórico").arg(rows);
    };
    return result;
}

// The outcome of a notification, marked as such in the log.
Outcome notified(Outcome outcome) {
    return [outcome = std::move(outcome)] {
        return (outcome ? outcome() : QString()) + QStringLiteral(" (notificação)");
    };
}

const std::vector<Method>& methods() {
    static const std::vector<Method> table{
        {RdmCSOSN::kGetCSOSN, {Param::Text, Param::Text, Param::Text, Param::Text}, getCSOSN},
        {RdmCSOSN::kSetCSOSN, {Param::Delta, Param::Text, Param::Text}, setCSOSN},
        {RdmCSOSN::kGetHistCSOSN,
         {Param::Text, Param::Text, Param::Text, Param::Text},
         getHistCSOSN,
         &kGetHistByFilter},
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
    names << RdmCSOSN::kLogin.name << RdmCSOSN::kLogout.name;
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

// Login(user, password): the session's token, or one refusal whatever the reason.
std::string login(Authenticator& auth, const dom::object& request, const QString& peer,
                  std::function<QString()>& outcome) {
    dom::element p;
    std::vector<dom::element> list;
    if (!request["params"].get(p) && p.type() == dom::element_type::ARRAY)
        for (dom::element e : dom::array(p)) list.push_back(e);
    std::string_view user, secret;
    if (list.size() != 2 || list[0].get_string().get(user) || list[1].get_string().get(secret))
        throw RpcFault{RpcDispatcher::kInvalidParams,
                       QStringLiteral("Login espera 2 textos (usuário, senha), numa lista.")};
    const QString name = fromUtf8(user);
    const Authenticator::LoginResult result =
        auth.login(name, QByteArray(secret.data(), qsizetype(secret.size())), peer);
    outcome = [line = result.logLine] { return line; };
    if (!result.ok)
        return failure(result.message);
    std::string out = "{\"ok\":true,\"token\":";
    appendQString(out, QString::fromLatin1(result.token));
    out += ",\"expires\":";
    appendQString(out, result.expires.toString(Qt::ISODate));
    out += ",\"user\":";
    appendQString(out, name);
    out += ",\"role\":";
    appendQString(out, Roles::name(result.role));
    return out + '}';
}

}  // namespace

// What the calls of one body share: the module, who calls (identified once, when a call first
// needs it) and where from.
struct RpcDispatcher::Context {
    CsosnModule& module;
    Authenticator& auth;
    std::string_view authorization;
    const QString& peer;
    std::optional<Authenticator::Identity> identity;
    const RpcDispatcher::Flush* flush = nullptr;  // where a streamed answer goes, if anywhere
    bool streamed = false;                        // a piece of the answer went out
    bool cut = false;                             // the call failed after that

    const Authenticator::Identity& caller() {
        if (!identity)
            identity = auth.identify(authorization);
        return *identity;
    }
};

namespace {

// The client stopped taking its answer while it was written.
struct AnswerAbandoned {};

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
std::string readCSOSN(RpcDispatcher::Context& context, const std::string& id, const Args& a,
                      RpcDispatcher::Call& call) {
    constexpr size_t kPiece = RpcDispatcher::kPieceBytes;
    size_t piece = RpcDispatcher::kFirstPieceBytes;  // then kPiece
    const RpcDispatcher::Flush* flush = context.flush;
    std::string out;
    if (flush)
        out.reserve(kPiece + kPiece / 4);
    out += "{\"jsonrpc\":\"2.0\",\"id\":";
    out += id;
    out += ",\"result\":{\"ok\":true,\"data\":";
    PacketCodec::appendPacketHead(out, CsosnFields::packetFields());
    size_t rows = 0;
    // What the log adds to a failure once part of the answer went out.
    const auto after = [&context, &rows] {
        return context.streamed
                   ? QStringLiteral("; resposta interrompida após %1 registros").arg(rows)
                   : QString();
    };
    const auto failed = [&](ServerMetrics::Outcome ended, const QString& message,
                            const QString& line) {
        call.ended = ended;
        call.outcome = [line] { return line; };
        if (!context.streamed)
            return resultBody(id, PacketCodec::ServerResult{false, message, std::nullopt, {}});
        context.cut = true;
        return std::string();
    };
    try {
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
                                     if (!taken)
                                         throw AnswerAbandoned{};
                                     out = std::string();
                                     out.reserve(kPiece + kPiece / 4);
                                 });
    } catch (const AnswerAbandoned&) {
        // The call itself went well; its answer found nobody to take it.
        return failed(ServerMetrics::Outcome::Ok, {},
                      QStringLiteral("ok, %1 registros lidos; resposta interrompida: o cliente "
                                     "não a recebeu inteira")
                          .arg(rows));
    } catch (const StoreError& e) {
        return failed(ServerMetrics::Outcome::DatabaseError, e.message(),
                      QStringLiteral("falha: %1 (%2)").arg(e.message(), e.detail()) + after());
    } catch (const Exception& e) {
        return failed(ServerMetrics::Outcome::Refused, e.message(),
                      QStringLiteral("falha: %1").arg(e.message()) + after());
    } catch (const std::exception& e) {
        return failed(
            ServerMetrics::Outcome::InternalError,
            QStringLiteral("Erro interno do servidor de aplicação."),
            QStringLiteral("falha interna: %1").arg(QString::fromUtf8(e.what())) + after());
    }
    call.ended = ServerMetrics::Outcome::Ok;
    call.outcome = [rows] { return QStringLiteral("ok, %1 registros").arg(rows); };
    PacketCodec::appendPacketTail(out);
    out += ",\"byref\":[]}}";
    return out;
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

        if (name == "Login" || name == "Logout") {
            std::string out;
            try {
                if (name == "Login") {
                    out = login(context.auth, request, context.peer, call.outcome);
                } else {
                    context.auth.logout(context.authorization);
                    out = "{\"ok\":true}";
                    call.outcome = [] { return QStringLiteral("sessão encerrada"); };
                }
            } catch (const Exception& e) {
                out = failure(e.message());
                call.outcome = [message = e.message()] {
                    return QStringLiteral("falha: %1").arg(message);
                };
            }
            if (notification)
                return {};
            return rawResultBody(id, out);
        }

        // The database answers a call it cannot serve with its own message: who calls is
        // read from it too.
        const auto databaseFailed = [&](const StoreError& e) {
            call.ended = ServerMetrics::Outcome::DatabaseError;
            call.outcome = [message = e.message(), detail = e.detail()] {
                return QStringLiteral("falha: %1 (%2)").arg(message, detail);
            };
            return PacketCodec::ServerResult{false, e.message(), std::nullopt, {}};
        };
        // The answer of a call that ran (or failed in the database): none to a notification.
        const auto answered = [&](const PacketCodec::ServerResult& result) {
            if (notification) {
                call.outcome = notified(std::move(call.outcome));
                return std::string();
            }
            return resultBody(id, result);
        };
        const Authenticator::Identity* found = nullptr;
        try {
            found = &context.caller();
        } catch (const StoreError& e) {
            return answered(databaseFailed(e));
        }
        const Authenticator::Identity& identity = *found;
        if (!identity.principal) {
            call.unauthenticated = true;
            throw RpcFault{
                RpcDispatcher::kUnauthenticated,
                identity.loginOffered
                    ? QStringLiteral(
                          "É preciso entrar com usuário e senha: a sessão não existe ou expirou.")
                    : QStringLiteral("Acesso recusado: token de acesso ausente ou inválido."),
                identity.loginOffered ? "{\"login\":true}" : "{\"login\":false}"};
        }
        const Principal& caller = *identity.principal;

        const Method* method = findMethod(name);
        if (!method)
            throw RpcFault{RpcDispatcher::kMethodNotFound,
                           QStringLiteral("Método desconhecido: \"%1\". O módulo %2 tem %3.")
                               .arg(loggable(name), RdmCSOSN::kServerName, methodNames())};
        if (!Roles::mayCall(caller.role, method->declaration.name))
            throw RpcFault{RpcDispatcher::kForbidden,
                           QStringLiteral("%1 (perfil %2) não tem permissão para %3.")
                               .arg(caller.kind == Principal::Kind::User
                                        ? QStringLiteral("O usuário ") + caller.user
                                        : caller.auditName(),
                                    Roles::name(caller.role), method->declaration.name)};
        Args args = arguments(*method, request);
        if (method->run == getCSOSN && !notification)
            return readCSOSN(context, id, args, call);
        PacketCodec::ServerResult result;
        try {
            result = method->run(context.module, caller, args, call.outcome);
            call.ended = result.ok ? ServerMetrics::Outcome::Ok : ServerMetrics::Outcome::Refused;
        } catch (const StoreError& e) {
            result = databaseFailed(e);
        } catch (const Exception& e) {
            call.ended = ServerMetrics::Outcome::Refused;
            result = PacketCodec::ServerResult{false, e.message(), std::nullopt, {}};
            call.outcome = [message = e.message()] {
                return QStringLiteral("falha: %1").arg(message);
            };
        }
        return answered(result);
    } catch (const RpcFault& fault) {
        call.outcome = [fault] {
            return QStringLiteral("erro %1: %2").arg(fault.code).arg(fault.message);
        };
        if (notification) {
            call.outcome = notified(std::move(call.outcome));
            return {};
        }
        return errorBody(id, fault.code, fault.message, fault.data);
    } catch (const std::exception& e) {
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
    Context context{module_, auth_, authorization, peer, std::nullopt};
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
