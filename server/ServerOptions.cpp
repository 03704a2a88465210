#include "ServerOptions.h"

#include "Exception.h"

namespace {

[[noreturn]] void bad(const QString& message) {
    throw Exception(message);
}

}  // namespace

QString ServerOptions::usage() {
    return QStringLiteral(
        "Uso: csosn-server --db sqlite:ARQUIVO | "
        "postgresql://usuario[:senha]@servidor:porta/banco\n"
        "                  [--listen ENDERECO:PORTA] [--token TOKEN] [--cert ARQUIVO --key "
        "ARQUIVO]\n"
        "                  [--max-body BYTES] [--threads N] [--quiet] [--init-schema | "
        "--init-demo]\n"
        "\n"
        "  --db           banco de dados do servidor (obrigatório)\n"
        "  --listen       onde escutar; padrão 127.0.0.1:8211; porta 0 escolhe uma porta livre\n"
        "  --token        token de acesso exigido em \"Authorization: Bearer TOKEN\"\n"
        "                 (ou a variável de ambiente CSOSN_SERVER_TOKEN)\n"
        "  --cert, --key  certificado e chave para HTTPS\n"
        "  --max-body     tamanho máximo de uma chamada, em bytes (padrão 8388608)\n"
        "  --threads      número de threads de atendimento\n"
        "  --quiet        sem linha de registro por chamada\n"
        "  --init-schema  cria as tabelas que faltam e termina\n"
        "  --init-demo    cria as tabelas e os dados de demonstração e termina\n"
        "A senha do PostgreSQL também pode vir de PGPASSWORD ou ~/.pgpass.\n");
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
