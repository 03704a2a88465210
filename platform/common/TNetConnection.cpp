#include "TNetConnection.h"

#include "DialogService.h"
#include "Exception.h"
#include "JsonRpcRequest.h"
#include "LogLine.h"
#include "ServerAddress.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>

// Connection failures are the user's to see: an error box of the dialog service.
std::function<void(const QString&)> TNetConnection::ReportConnectionError =
    [](const QString& message) { Dialogs().errorBox(message); };
std::function<void(const QString&, const QString&)> TNetConnection::OnServerInUse;

namespace {

std::string utf8(const QString& s) {
    return s.toStdString();
}

// The "message" of a status answer ({"status": ..., "message": ...}), empty for any other body.
QString statusMessage(const std::string& body) {
    if (body.empty() || body.size() > 4096)
        return {};
    const QJsonDocument doc =
        QJsonDocument::fromJson(QByteArray(body.data(), qsizetype(body.size())));
    return doc.isObject() ? doc.object().value(QStringLiteral("message")).toString().trimmed()
                          : QString();
}

// Raises the user's message of a failed call; what the user need not see goes to the log.
[[noreturn]] void refuseCall(const QString& call, const QString& message, const QString& detail) {
    LogLine::write(QStringLiteral("chamada %1 falhou: %2").arg(call, detail));
    throw ServerCallFailed(message);
}

}  // namespace

size_t bodyLimitOf(const std::string& body) {
    if (body.empty() || body.size() > 4096)
        return 0;
    const QJsonDocument doc =
        QJsonDocument::fromJson(QByteArray(body.data(), qsizetype(body.size())));
    const double limit =
        doc.isObject() ? doc.object().value(QStringLiteral("maxBodyBytes")).toDouble() : 0;
    return limit > 0 ? size_t(limit) : 0;
}

QString TNetConnection::tooLarge(size_t limit) const {
    const QString what = sent_.lines ? QStringLiteral("linhas") : QStringLiteral("registros");
    // In proportion to the size, with a margin for what every call carries besides its records.
    const qsizetype fit = std::max<qsizetype>(
        qsizetype(double(sent_.records) * 0.95 * double(limit) / double(sent_.bytes)), 1);
    return QStringLiteral(
               "O servidor de aplicação %1 aceita até %2 bytes por chamada, e esta "
               "operação tem %3 %4 em %5 bytes: divida-a em partes de cerca de %6 %4.")
        .arg(address())
        .arg(limit)
        .arg(sent_.records)
        .arg(what)
        .arg(sent_.bytes)
        .arg(fit);
}

TNetConnection::TNetConnection()
    : Token(ServerToken()),
      UseTls(ServerUsesTls()),
      CaFile(ServerCaFile()),
      Servers(ServerAddresses()),
      MaxAnswerBytes(ServerAnswerLimit()) {}

// Defined here because Client must be a complete type when its owner deletes it.
TNetConnection::~TNetConnection() = default;

QString TNetConnection::address() const {
    return QStringLiteral("%1:%2").arg(host_).arg(port_);
}

void TNetConnection::openClient() {
    transport_.open(address(), UseTls, CaFile);
}

TNetConnection::Answer TNetConnection::exchange(const char* verb, const std::string& path,
                                                std::string body, bool streamToCaller,
                                                int deadlineMs, const QByteArray& bearer,
                                                std::string requestKey) {
    return transport_.exchange(
        {verb, path, std::move(body), bearer, deadlineMs, streamToCaller, std::move(requestKey)},
        {ConnectTimeoutMs, MaxAnswerBytes, OnAnswerPiece, AnswerRows});
}

TNetConnection& TNetConnection::AppServer() {
    if (!connected_)
        throw ServerCallFailed(
            QStringLiteral("Não há conexão com o servidor de aplicação %1. "
                           "Feche a tela e abra-a novamente quando o servidor estiver disponível.")
                .arg(address()));
    return *this;
}

PacketCodec::ServerResult TNetConnection::Call(const QString& method, std::vector<Arg> args,
                                               Retry retry) {
    AppServer();
    const bool keyed = retry == Retry::WithRequestKey;
    const qsizetype tries = retry == Retry::OnAnotherServer ? candidates().size() : keyed ? 2 : 1;
    // One key for the write and its repeat: the server tells them apart from other writes.
    const std::string key =
        keyed ? QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString() : std::string();
    PacketCodec::ServerResult result;
    sent_ = recordsOf(args);
    for (qsizetype attempt = 1;; ++attempt) {
        long long id = nextId_++;
        std::string body = requestBody(method, args, id);
        sent_.bytes = body.size();
        // Refused here, before anything is sent, when the server said it takes less.
        if (serverBodyLimit_ && sent_.bytes > serverBodyLimit_ && sent_.records > 0)
            refuseCall(QStringLiteral("%1 de %2 em %3").arg(method, serverName_, address()),
                       tooLarge(serverBodyLimit_) + QStringLiteral(" Nada foi enviado."),
                       QStringLiteral("corpo de %1 bytes, limite de %2")
                           .arg(sent_.bytes)
                           .arg(serverBodyLimit_));
        Answer answer = exchange("POST", "/" + utf8(serverName_), std::move(body), true,
                                 ReadTimeoutMs, bearer(), key);
        // An expired session: the server did nothing; after a new login the call goes again.
        if (answer.received && answer.status == 401 && asksLogin(answer) &&
            LogIn(QStringLiteral("Sua sessão no servidor de aplicação expirou. Entre novamente "
                                 "para continuar: a operação será refeita."))) {
            id = nextId_++;
            answer = exchange("POST", "/" + utf8(serverName_), requestBody(method, args, id), true,
                              ReadTimeoutMs, bearer(), key);
        }
        if (answer.received) {
            result = judge(method, id, answer);
            break;
        }
        // Failed on the way: the calls that follow go to another server of the list, and a
        // read is repeated there at once. A write without a key is not: it may have been
        // carried out. One with its key is repeated once, there or on this server anew.
        try {
            judge(method, id, answer);  // raises the failure, naming this server
        } catch (const ServerCallFailed&) {
            const QString failedAt = address();
            const bool moved = moveToAnotherServer();
            if ((!moved && !keyed) || attempt >= tries)
                throw;
            LogLine::write(QStringLiteral("chamada %1 repetida em %2 depois da falha em %3")
                               .arg(method, address(), failedAt));
        }
    }
    // The k-th by-reference argument takes the k-th value of "byref".
    size_t next = 0;
    for (Arg& arg : args) {
        QString** ref = std::get_if<QString*>(&arg);
        if (!ref)
            continue;
        if (*ref && next < result.byref.size())
            **ref = result.byref[next];
        ++next;
    }
    return result;
}

// How many records a call carries: the rows of its packet or delta, else the lines of its longest
// text (a file's), for a refusal of its size.
TNetConnection::Sent TNetConnection::recordsOf(const std::vector<Arg>& args) {
    Sent sent;
    qsizetype longest = 0;
    for (const Arg& arg : args) {
        if (const auto* delta = std::get_if<DeltaPacket>(&arg)) {
            sent.records = std::max(sent.records, qsizetype(delta->changes().size()));
            sent.lines = false;
        } else if (const auto* packet = std::get_if<DataPacket>(&arg)) {
            sent.records = std::max(sent.records, qsizetype(packet->rowCount()));
            sent.lines = false;
        } else if (const auto* text = std::get_if<QString>(&arg); text && text->size() > longest) {
            longest = text->size();
            if (!sent.records || sent.lines) {
                sent.records = text->count(u'\n');
                sent.lines = true;
            }
        }
    }
    return sent;
}

std::string TNetConnection::requestBody(const QString& method, const std::vector<Arg>& args,
                                        long long id) const {
    JsonRpcRequest request(method, id);
    for (const Arg& arg : args)
        std::visit(
            [&](const auto& value) {
                using T = std::decay_t<decltype(value)>;
                if constexpr (std::is_same_v<T, QString>)
                    request.text(value);
                else if constexpr (std::is_same_v<T, QString*>)
                    request.text(value ? *value : QString());
                else
                    request.json(PacketCodec::encode(value));
            },
            arg);
    return request.take();
}

PacketCodec::ServerResult TNetConnection::judge(const QString& method, long long id,
                                                Answer& answer) {
    const QString call = QStringLiteral("%1 de %2 em %3").arg(method, serverName_, address());
    const auto refuse = [&call](const QString& message, const QString& detail) {
        refuseCall(call, message, detail);
    };
    if (!answer.received)
        refuse((answer.unreached
                    ? QStringLiteral("Não foi possível conectar ao servidor de aplicação %1: %2.")
                    : QStringLiteral("O servidor de aplicação %1 não concluiu a operação: "
                                     "%2."))
                   .arg(address(), answer.failure),
               answer.failure);
    switch (answer.status) {
        case 200:
            break;
        case 401:
            refuse(asksLogin(answer)
                       ? QStringLiteral("O servidor de aplicação %1 exige usuário e senha: a "
                                        "operação não foi feita.")
                             .arg(address())
                       : QStringLiteral("O servidor de aplicação %1 recusou o acesso: token de "
                                        "acesso ausente ou inválido.")
                             .arg(address()),
                   QStringLiteral("HTTP 401"));
            break;  // not reached: refuse raises
        case 404:
            refuse(QStringLiteral("O servidor de aplicação %1 não oferece este cadastro.")
                       .arg(address()),
                   QStringLiteral("HTTP 404: o servidor não tem o módulo %1").arg(serverName_));
            break;  // not reached: refuse raises
        case 413: {
            // The server's own reason says what it takes; the screen splits nothing by itself,
            // but says how many of its records would fit in one call.
            const QString reason = statusMessage(answer.body);
            QString message = reason.isEmpty() ? QStringLiteral(
                                                     "Os dados enviados excedem o tamanho máximo "
                                                     "aceito pelo servidor de aplicação %1.")
                                                     .arg(address())
                                               : QStringLiteral(
                                                     "O servidor de aplicação %1 recusou a "
                                                     "operação: %2")
                                                     .arg(address(), reason);
            const size_t limit = bodyLimitOf(answer.body);
            if (limit && sent_.records > 0 && sent_.bytes > limit)
                message += u' ' + tooLarge(limit);
            refuse(message, QStringLiteral("HTTP 413"));
        } break;  // not reached: refuse raises
        default:
            refuse(QStringLiteral("O servidor de aplicação %1 respondeu com o erro HTTP %2.")
                       .arg(address())
                       .arg(answer.status),
                   QStringLiteral("HTTP %1").arg(answer.status));
    }

    const QString notRpc =
        QStringLiteral(
            "O servidor de aplicação %1 enviou uma resposta que não é do protocolo "
            "esperado (JSON-RPC 2.0). Verifique se o endereço é o do servidor de "
            "aplicação.")
            .arg(address());
    PacketCodec::RpcIdentity identity;
    PacketCodec::ServerResult result;
    try {
        result = answer.decoder ? answer.decoder->finish(&identity)
                                : PacketCodec::decodeRpcAnswer(answer.body, &identity);
    } catch (const Exception& e) {
        refuse(notRpc, e.message());
    }
    if (identity.jsonrpc != "2.0")
        refuse(
            notRpc,
            QStringLiteral("\"jsonrpc\" é \"%1\"").arg(QString::fromStdString(identity.jsonrpc)));
    if (identity.id != std::to_string(id))
        refuse(QStringLiteral("O servidor de aplicação %1 respondeu a outra chamada; a operação "
                              "não foi concluída.")
                   .arg(address()),
               QStringLiteral("id da resposta %1, id da chamada %2")
                   .arg(QString::fromStdString(identity.id))
                   .arg(id));
    return result;
}
