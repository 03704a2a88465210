#include "TNetConnection.h"

#include "DialogService.h"
#include "Exception.h"
#include "ServerAddress.h"

#include <httplib.h>

#include <csignal>
#include <mutex>

// Connection failures are the user's to see: an error box of the dialog service.
std::function<void(const QString&)> TNetConnection::ReportConnectionError =
    [](const QString& message) { Dialogs().errorBox(message); };

struct TNetConnection::Client {
    std::unique_ptr<httplib::Client> http;
};

namespace {

// Writing to a socket that the server closed raises SIGPIPE, whose default ends the program;
// a desktop application must get an error instead.
void ignoreBrokenPipes() {
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction current {};
        if (sigaction(SIGPIPE, nullptr, &current) == 0 && current.sa_handler == SIG_DFL)
            std::signal(SIGPIPE, SIG_IGN);
    });
}

std::string utf8(const QString& s) {
    return s.toStdString();
}

void appendString(std::string& out, const QString& s) {
    const QByteArray bytes = s.toUtf8();
    PacketCodec::appendJsonString(out, std::string_view(bytes.constData(), size_t(bytes.size())));
}

QString reason(httplib::Error error) {
    switch (error) {
        case httplib::Error::Connection:
            return QStringLiteral("conexão recusada ou servidor fora do ar");
        case httplib::Error::ConnectionTimeout:
            return QStringLiteral("tempo de conexão esgotado");
        case httplib::Error::Read:
            return QStringLiteral("o servidor não respondeu a tempo ou interrompeu a conexão");
        case httplib::Error::Write:
            return QStringLiteral("a conexão foi interrompida durante o envio");
        case httplib::Error::SSLConnection:
            return QStringLiteral("falha ao estabelecer a conexão segura");
        case httplib::Error::SSLServerVerification:
            return QStringLiteral("o certificado do servidor não foi reconhecido");
        case httplib::Error::SSLLoadingCerts:
            return QStringLiteral("não foi possível carregar os certificados");
        default:
            return QString::fromStdString(httplib::to_string(error));
    }
}

}  // namespace

TNetConnection::TNetConnection()
    : Token(ServerToken()),
      UseTls(ServerUsesTls()),
      CaFile(ServerCaFile()),
      client_(std::make_unique<Client>()) {
    ignoreBrokenPipes();
}

TNetConnection::~TNetConnection() = default;

QString TNetConnection::address() const {
    return QStringLiteral("%1:%2").arg(host_).arg(port_);
}

void TNetConnection::openClient() {
    const QString scheme = UseTls ? QStringLiteral("https://") : QStringLiteral("http://");
    auto http = std::make_unique<httplib::Client>(utf8(scheme + address()));
    http->set_connection_timeout(ConnectTimeoutMs / 1000, (ConnectTimeoutMs % 1000) * 1000);
    http->set_read_timeout(ReadTimeoutMs / 1000, (ReadTimeoutMs % 1000) * 1000);
    http->set_write_timeout(ReadTimeoutMs / 1000, (ReadTimeoutMs % 1000) * 1000);
    http->set_keep_alive(true);
    http->set_tcp_nodelay(true);
    if (UseTls) {
        http->enable_server_certificate_verification(true);
        if (!CaFile.isEmpty())
            http->set_ca_cert_path(CaFile.toLocal8Bit().toStdString());
    }
    if (!Token.isEmpty())
        http->set_bearer_token_auth(Token.toStdString());
    client_->http = std::move(http);
}

void TNetConnection::Connect() {
    if (connected_)
        return;
    if (OnBeforeConnect)
        OnBeforeConnect(*this);
    QString failure;
    if (host_.isEmpty() || port_ <= 0 || port_ > 65535) {
        failure = QStringLiteral(
                      "Não foi possível conectar ao servidor de aplicação: endereço %1 inválido.")
                      .arg(address());
    } else if (serverName_.isEmpty()) {
        failure = QStringLiteral(
                      "Não foi possível conectar ao servidor de aplicação %1: "
                      "o módulo remoto não foi informado.")
                      .arg(address());
    } else {
        openClient();
        const httplib::Result response = client_->http->Get("/health");
        if (!response)
            failure =
                QStringLiteral("Não foi possível conectar ao servidor de aplicação %1 (%2): %3.")
                    .arg(address(), serverName_, reason(response.error()));
        else if (response->status == 401)
            failure = QStringLiteral(
                          "O servidor de aplicação %1 recusou o acesso: "
                          "token de acesso ausente ou inválido.")
                          .arg(address());
        else if (response->status == 503)
            failure =
                QStringLiteral("O servidor de aplicação %1 está sem acesso ao banco de dados.")
                    .arg(address());
        else if (response->status != 200)
            failure =
                QStringLiteral(
                    "Não foi possível conectar ao servidor de aplicação %1: resposta HTTP %2.")
                    .arg(address())
                    .arg(response->status);
    }
    if (!failure.isEmpty()) {
        client_->http.reset();
        if (ReportConnectionError)
            ReportConnectionError(failure);
        return;
    }
    connected_ = true;
}

void TNetConnection::Disconnect() {
    client_->http.reset();
    connected_ = false;
}

TNetConnection& TNetConnection::AppServer() {
    if (!connected_)
        throw Exception(
            QStringLiteral("Não há conexão com o servidor de aplicação %1 (%2). "
                           "Feche a tela e abra-a novamente quando o servidor estiver disponível.")
                .arg(address(), serverName_.isEmpty() ? QStringLiteral("?") : serverName_));
    return *this;
}

PacketCodec::ServerResult TNetConnection::Call(const QString& method, std::vector<Arg> args) {
    AppServer();

    std::string body = "{\"jsonrpc\":\"2.0\",\"id\":" + std::to_string(nextId_++) + ",\"method\":";
    appendString(body, method);
    body += ",\"params\":[";
    for (size_t i = 0; i < args.size(); ++i) {
        if (i)
            body += ',';
        std::visit(
            [&](const auto& arg) {
                using T = std::decay_t<decltype(arg)>;
                if constexpr (std::is_same_v<T, QString>)
                    appendString(body, arg);
                else if constexpr (std::is_same_v<T, QString*>)
                    appendString(body, arg ? *arg : QString());
                else
                    body += PacketCodec::encode(arg);
            },
            args[i]);
    }
    body += "]}";

    const httplib::Result response =
        client_->http->Post("/" + utf8(serverName_), body, "application/json");
    if (!response)
        throw Exception(
            QStringLiteral(
                "Não foi possível conectar ao servidor de aplicação %1 na chamada %2: %3.")
                .arg(address(), method, reason(response.error())));
    switch (response->status) {
        case 200:
            break;
        case 401:
            throw Exception(QStringLiteral("O servidor de aplicação %1 recusou o acesso: token de "
                                           "acesso ausente ou inválido.")
                                .arg(address()));
        case 404:
            throw Exception(QStringLiteral("O servidor de aplicação %1 não oferece o módulo %2.")
                                .arg(address(), serverName_));
        case 413:
            throw Exception(
                QStringLiteral(
                    "A chamada %1 excede o tamanho máximo aceito pelo servidor de aplicação.")
                    .arg(method));
        default:
            throw Exception(
                QStringLiteral(
                    "O servidor de aplicação %1 respondeu à chamada %2 com o erro HTTP %3.")
                    .arg(address(), method)
                    .arg(response->status));
    }

    PacketCodec::ServerResult result = PacketCodec::decodeRpcResponse(response->body);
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
