#include "RpcDispatcher.h"

#include "Exception.h"
#include "PacketCodec.h"
#include "RdmCSOSN.h"
#include "StoreError.h"

#include <simdjson.h>

#include <vector>

namespace dom = simdjson::dom;

namespace {

// A refusal of the request itself, answered as a JSON-RPC error.
struct RpcFault {
    int code;
    QString message;
};

QString fromUtf8(std::string_view s) {
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

void appendQString(std::string& out, const QString& s) {
    const QByteArray utf8 = s.toUtf8();
    PacketCodec::appendJsonString(out, std::string_view(utf8.constData(), size_t(utf8.size())));
}

std::string errorBody(const std::string& id, int code, const QString& message) {
    std::string out = "{\"jsonrpc\":\"2.0\",\"id\":" + id +
                      ",\"error\":{\"code\":" + std::to_string(code) + ",\"message\":";
    appendQString(out, message);
    out += "}}";
    return out;
}

std::string resultBody(const std::string& id, const PacketCodec::ServerResult& result) {
    std::string envelope = PacketCodec::encode(result);
    std::string out;
    out.reserve(envelope.size() + id.size() + 40);
    out += "{\"jsonrpc\":\"2.0\",\"id\":";
    out += id;
    out += ",\"result\":";
    out += envelope;
    out += '}';
    return out;
}

// A method name fit for the log: printable ASCII, bounded.
QString loggable(std::string_view name) {
    QString s;
    for (char c : name.substr(0, 40)) s += (c >= 0x20 && c < 0x7F) ? QChar(c) : QChar(u'?');
    return s;
}

std::vector<dom::element> params(const dom::object& request) {
    dom::element p;
    if (request["params"].get(p))
        return {};  // absent: no parameters
    if (p.type() == dom::element_type::OBJECT)
        throw RpcFault{RpcDispatcher::kInvalidParams,
                       QStringLiteral("Parâmetros nomeados não são aceitos: use uma lista.")};
    if (p.type() != dom::element_type::ARRAY)
        throw RpcFault{RpcDispatcher::kInvalidParams,
                       QStringLiteral("\"params\" deve ser uma lista.")};
    std::vector<dom::element> list;
    for (dom::element e : dom::array(p)) list.push_back(e);
    return list;
}

void checkArity(const std::vector<dom::element>& list, const RdmCSOSN::Method& method) {
    if (qsizetype(list.size()) != method.arity())
        throw RpcFault{RpcDispatcher::kInvalidParams,
                       QStringLiteral("%1 espera %2 parâmetros (%3); vieram %4.")
                           .arg(method.name)
                           .arg(method.arity())
                           .arg(method.parameters.join(QStringLiteral(", ")))
                           .arg(list.size())};
}

QString stringParam(const std::vector<dom::element>& list, size_t index,
                    const RdmCSOSN::Method& method) {
    std::string_view s;
    if (list[index].get_string().get(s))
        throw RpcFault{RpcDispatcher::kInvalidParams,
                       QStringLiteral("O parâmetro %1 de %2 deve ser um texto.")
                           .arg(index + 1)
                           .arg(method.name)};
    return fromUtf8(s);
}

}  // namespace

RpcDispatcher::Reply RpcDispatcher::dispatch(std::string_view body) {
    thread_local dom::parser parser;
    Reply reply;
    reply.method = QStringLiteral("?");
    std::string id = "null";
    try {
        dom::element root;
        if (parser.parse(body.data(), body.size()).get(root))
            throw RpcFault{
                kParseError,
                QStringLiteral("Erro de análise: o corpo da chamada não é um JSON válido.")};
        if (root.type() == dom::element_type::ARRAY)
            throw RpcFault{kInvalidRequest,
                           QStringLiteral("Chamada inválida: chamadas em lote não são aceitas.")};
        dom::object request;
        if (root.get_object().get(request))
            throw RpcFault{kInvalidRequest,
                           QStringLiteral("Chamada inválida: esperado um objeto JSON-RPC.")};

        // Notifications (no id) are not served: every call of this module has an answer.
        bool validId = false;
        if (dom::element idElement; !request["id"].get(idElement)) {
            const auto t = idElement.type();
            validId = t == dom::element_type::STRING || t == dom::element_type::INT64 ||
                      t == dom::element_type::UINT64 || t == dom::element_type::NULL_VALUE;
            if (validId)
                id = simdjson::to_string(idElement);
        }
        std::string_view version;
        if (request["jsonrpc"].get_string().get(version) || version != "2.0")
            throw RpcFault{kInvalidRequest,
                           QStringLiteral("Chamada inválida: \"jsonrpc\" deve ser \"2.0\".")};
        std::string_view method;
        if (request["method"].get_string().get(method))
            throw RpcFault{kInvalidRequest,
                           QStringLiteral("Chamada inválida: falta o nome do método.")};
        reply.method = loggable(method);
        if (!validId)
            throw RpcFault{
                kInvalidRequest,
                QStringLiteral("Chamada inválida: \"id\" deve ser um texto ou um número inteiro.")};

        const std::vector<dom::element> list = params(request);
        PacketCodec::ServerResult result;
        try {
            if (method == RdmCSOSN::kGetCSOSN.name.toStdString()) {
                checkArity(list, RdmCSOSN::kGetCSOSN);
                QString args[4];
                for (size_t i = 0; i < 4; ++i) args[i] = stringParam(list, i, RdmCSOSN::kGetCSOSN);
                result = module_.GetCSOSN(args[0], args[1], args[2], args[3]);
                reply.outcome = QStringLiteral("ok, %1 registros").arg(result.data->rowCount());
            } else if (method == RdmCSOSN::kSetCSOSN.name.toStdString()) {
                checkArity(list, RdmCSOSN::kSetCSOSN);
                if (list[0].type() != dom::element_type::OBJECT)
                    throw RpcFault{
                        kInvalidParams,
                        QStringLiteral("O parâmetro 1 de %1 deve ser um pacote de alterações.")
                            .arg(RdmCSOSN::kSetCSOSN.name)};
                QString group = stringParam(list, 1, RdmCSOSN::kSetCSOSN);
                QString product = stringParam(list, 2, RdmCSOSN::kSetCSOSN);
                DeltaPacket delta;
                try {
                    delta = PacketCodec::decodeDelta(simdjson::to_string(list[0]));
                } catch (const Exception& e) {
                    throw RpcFault{kInvalidParams, e.message()};
                }
                result = module_.SetCSOSN(delta, group, product);
                reply.outcome =
                    result.data && result.data->rowCount() > 0
                        ? QStringLiteral("ok, CDERRO=%1").arg(result.data->text(0, 0))
                        : QStringLiteral("ok, %1 alterações").arg(delta.changes().size());
            } else {
                throw RpcFault{
                    kMethodNotFound,
                    QStringLiteral("Método desconhecido: \"%1\". O módulo %2 tem %3 e %4.")
                        .arg(loggable(method), RdmCSOSN::kServerName, RdmCSOSN::kGetCSOSN.name,
                             RdmCSOSN::kSetCSOSN.name)};
            }
        } catch (const StoreError& e) {
            result = PacketCodec::ServerResult{false, e.message(), std::nullopt, {}};
            reply.outcome = QStringLiteral("falha: %1 (%2)").arg(e.message(), e.detail());
        } catch (const Exception& e) {
            result = PacketCodec::ServerResult{false, e.message(), std::nullopt, {}};
            reply.outcome = QStringLiteral("falha: %1").arg(e.message());
        }
        reply.body = resultBody(id, result);
    } catch (const RpcFault& fault) {
        reply.body = errorBody(id, fault.code, fault.message);
        reply.outcome = QStringLiteral("erro %1: %2").arg(fault.code).arg(fault.message);
    } catch (const std::exception& e) {
        const QString message = QStringLiteral("Erro interno do servidor de aplicação.");
        reply.body = resultBody(id, PacketCodec::ServerResult{false, message, std::nullopt, {}});
        reply.outcome = QStringLiteral("falha interna: %1").arg(QString::fromUtf8(e.what()));
    }
    return reply;
}
