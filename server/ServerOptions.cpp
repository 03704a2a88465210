#include "ServerOptions.h"

#include "Exception.h"

#include <QFile>

namespace {

[[noreturn]] void bad(const QString& message) {
    throw Exception(message);
}

// The token as the file holds it, without the line end an editor adds.
QByteArray readTokenFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        bad(QStringLiteral("Não foi possível ler o arquivo do token %1: %2.")
                .arg(path, file.errorString()));
    QByteArray token = file.read(64 * 1024);
    while (!token.isEmpty() && (token.back() == '\n' || token.back() == '\r')) token.chop(1);
    if (token.isEmpty())
        bad(QStringLiteral("O arquivo do token %1 está vazio.").arg(path));
    return token;
}

std::chrono::milliseconds seconds(const QString& option, const QString& text) {
    bool ok = false;
    const double s = text.toDouble(&ok);
    if (!ok || s < 0.01 || s > 86400)
        bad(QStringLiteral("%1 espera um tempo em segundos entre 0.01 e 86400.").arg(option));
    return std::chrono::milliseconds(qint64(s * 1000));
}

}  // namespace

QString ServerOptions::usage() {
    return QStringLiteral(
        "Uso: csosn-server --db sqlite:ARQUIVO | "
        "postgresql://usuario[:senha]@servidor:porta/banco\n"
        "                  [--listen ENDERECO:PORTA] [--token-file ARQUIVO] [--cert ARQUIVO --key "
        "ARQUIVO]\n"
        "                  [--max-body BYTES] [--threads N] [--max-connections N]\n"
        "                  [--request-timeout S] [--handshake-timeout S] [--idle-timeout S]\n"
        "                  [--quiet] [--init-schema | --init-demo]\n"
        "\n"
        "  --db                banco de dados do servidor (obrigatório)\n"
        "  --listen            onde escutar; padrão 127.0.0.1:8211; porta 0 escolhe uma porta "
        "livre\n"
        "  --token-file        arquivo com o token de acesso exigido em \"Authorization: Bearer "
        "TOKEN\"\n"
        "                      (ou a variável de ambiente CSOSN_SERVER_TOKEN; --token TOKEN "
        "também\n"
        "                      funciona, mas deixa o token visível a outros usuários da máquina)\n"
        "  --cert, --key       certificado e chave para HTTPS\n"
        "  --max-body          tamanho máximo de uma chamada, em bytes (padrão 8388608)\n"
        "  --threads           número de threads que executam as chamadas\n"
        "  --max-connections   conexões abertas ao mesmo tempo (padrão 10000)\n"
        "  --request-timeout   segundos para receber uma requisição inteira (padrão 30)\n"
        "  --handshake-timeout segundos para concluir o handshake TLS (padrão 10)\n"
        "  --idle-timeout      segundos que uma conexão ociosa fica aberta (padrão 60)\n"
        "  --quiet             sem linha de registro por chamada\n"
        "  --init-schema       cria as tabelas que faltam e termina\n"
        "  --init-demo         cria as tabelas e os dados de demonstração e termina\n"
        "A senha do PostgreSQL vai em PGPASSFILE, ~/.pgpass ou num arquivo de serviço "
        "(PGSERVICEFILE),\n"
        "não no endereço do banco, onde outros usuários da máquina a veriam.\n");
}

ServerOptions ServerOptions::parse(const QStringList& arguments,
                                   const QByteArray& environmentToken) {
    ServerOptions o;
    o.token = environmentToken;
    bool initSchema = false, initDemo = false;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& a = arguments[i];
        auto value = [&]() -> QString {
            if (i + 1 >= arguments.size())
                bad(QStringLiteral("Falta o valor de %1.").arg(a));
            return arguments[++i];
        };
        if (a == u"--db") {
            o.database = value();
        } else if (a == u"--listen") {
            const QString listen = value();
            const qsizetype colon = listen.lastIndexOf(u':');
            bool ok = false;
            const int port = colon > 0 ? listen.mid(colon + 1).toInt(&ok) : 0;
            if (colon <= 0 || !ok || port < 0 || port > 65535)
                bad(QStringLiteral("--listen espera ENDERECO:PORTA, por exemplo 127.0.0.1:8211."));
            o.host = listen.left(colon);
            o.port = port;
        } else if (a == u"--token") {
            o.token = value().toUtf8();
        } else if (a == u"--token-file") {
            o.token = readTokenFile(value());
        } else if (a == u"--request-timeout") {
            o.requestTimeout = seconds(a, value());
        } else if (a == u"--handshake-timeout") {
            o.handshakeTimeout = seconds(a, value());
        } else if (a == u"--idle-timeout") {
            o.idleTimeout = seconds(a, value());
        } else if (a == u"--max-connections") {
            bool ok = false;
            o.maxConnections = value().toInt(&ok);
            if (!ok || o.maxConnections < 1)
                bad(QStringLiteral("--max-connections espera um número a partir de 1."));
        } else if (a == u"--cert") {
            o.certFile = value();
        } else if (a == u"--key") {
            o.keyFile = value();
        } else if (a == u"--max-body") {
            bool ok = false;
            const qulonglong n = value().toULongLong(&ok);
            if (!ok || n < 1024)
                bad(QStringLiteral("--max-body espera um número de bytes (no mínimo 1024)."));
            o.maxBodyBytes = size_t(n);
        } else if (a == u"--threads") {
            bool ok = false;
            o.threads = value().toInt(&ok);
            if (!ok || o.threads < 1 || o.threads > 1024)
                bad(QStringLiteral("--threads espera um número entre 1 e 1024."));
        } else if (a == u"--init-schema") {
            initSchema = true;
        } else if (a == u"--init-demo") {
            initDemo = true;
        } else if (a == u"--quiet") {
            o.quiet = true;
        } else if (a == u"--help" || a == u"-h") {
            o.mode = Mode::Help;
            return o;
        } else {
            bad(QStringLiteral("Opção desconhecida: %1").arg(a));
        }
    }
    if (initSchema && initDemo)
        bad(QStringLiteral("Use --init-schema ou --init-demo, não os dois."));
    if (o.database.isEmpty())
        bad(QStringLiteral("Informe o banco de dados com --db."));
    if (o.certFile.isEmpty() != o.keyFile.isEmpty())
        bad(QStringLiteral("Para usar HTTPS informe --cert e --key."));
    o.mode = initDemo ? Mode::InitDemo : initSchema ? Mode::InitSchema : Mode::Serve;
    return o;
}
