/*
 * Builds the server's settings from the command line, optional settings files and a token from the
 * environment. parse() answers help and version first, then turns each settings file into
 * arguments placed ahead of the command line, and reads the combined list in one pass where a
 * later value overwrites an earlier one. Checks that involve several options wait until that pass
 * is over, and the mode is chosen last. Bad input ends in an Exception whose text is written for
 * the user.
 */
#include "ServerOptions.h"

#include "Exception.h"
#include "ProgramVersion.h"

#include <QFile>
#include <QSet>

namespace {

// Callers carry on as if their check had passed, so this must throw and not return.
[[noreturn]] void bad(const QString& message) {
    throw Exception(message);
}

// Options that take no value; every other option takes one.
const QSet<QString>& flags() {
    // Consulted while a settings file is read, where a flag is written as NAME = yes. A new flag
    // of parse() belongs here too; otherwise its yes would be passed on as a separate argument and
    // refused as an unknown option.
    static const QSet<QString> f = {QStringLiteral("--init-schema"),
                                    QStringLiteral("--init-demo"),
                                    QStringLiteral("--quiet"),
                                    QStringLiteral("--help"),
                                    QStringLiteral("-h"),
                                    QStringLiteral("--version")};
    return f;
}

// The settings file as command-line arguments, so that both go through one parser.
QStringList settingsFileArguments(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        bad(QStringLiteral("Não foi possível ler o arquivo de configuração %1: %2")
                .arg(path, file.errorString()));
    QStringList arguments;
    int lineNumber = 0;
    while (!file.atEnd()) {
        ++lineNumber;
        QString line = QString::fromUtf8(file.readLine());
        // A # starts a comment wherever it stands, so a value cannot contain one.
        const qsizetype hash = line.indexOf(u'#');
        if (hash >= 0)
            line.truncate(hash);
        line = line.trimmed();
        if (line.isEmpty())
            continue;
        // Split at the first equals sign, so the value may hold more of them: a=b=c gives the name
        // a and the value b=c. With no sign, or one at the very start, the name stays empty and
        // the line is refused below.
        const qsizetype equals = line.indexOf(u'=');
        const QString name = equals > 0 ? line.left(equals).trimmed() : QString();
        const QString value = equals > 0 ? line.mid(equals + 1).trimmed() : QString();
        const QString option = QStringLiteral("--") + name;
        // parse() deals with config, help and version before it reads the combined list, so a file
        // cannot use them. Refusing them here lets the message give the file and the line, and
        // keeps one settings file from naming another.
        if (name.isEmpty() || name == u"config" || name == u"help" || name == u"h" ||
            name == u"version")
            bad(QStringLiteral("%1, linha %2: esperado NOME = VALOR.").arg(path).arg(lineNumber));
        if (flags().contains(option)) {
            // A yes adds the flag and a no adds nothing, so a no does not cancel the same flag
            // given elsewhere.
            const QString v = value.toLower();
            if (v == u"yes" || v == u"sim" || v == u"true" || v == u"1")
                arguments << option;
            else if (!(v == u"no" || v == u"não" || v == u"false" || v == u"0"))
                bad(QStringLiteral("%1, linha %2: %3 espera yes ou no.")
                        .arg(path)
                        .arg(lineNumber)
                        .arg(name));
            continue;
        }
        // An empty value is still passed on as an argument of its own; without it the option would
        // swallow the name of the next one.
        arguments << option << value;
    }
    return arguments;
}

// The token as the file holds it, without the line end an editor adds.
QByteArray readTokenFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        bad(QStringLiteral("Não foi possível ler o arquivo do token %1: %2.")
                .arg(path, file.errorString()));
    QByteArray token = file.read(64 * 1024);
    while (!token.isEmpty() && (token.back() == '\n' || token.back() == '\r')) token.chop(1);
    // Tested after the line ends are gone, so a file holding just a newline counts as empty.
    // Spaces are kept as part of the token.
    if (token.isEmpty())
        bad(QStringLiteral("O arquivo do token %1 está vazio.").arg(path));
    return token;
}

std::chrono::milliseconds seconds(const QString& option, const QString& text) {
    bool ok = false;
    const double s = text.toDouble(&ok);
    if (!ok || s < 0.01 || s > 86400)
        bad(QStringLiteral("%1 espera um tempo em segundos entre 0.01 e 86400.").arg(option));
    // Fractions of a second are accepted and cut to whole milliseconds: 2.5 gives 2500, and 0.0109
    // gives 10.
    return std::chrono::milliseconds(qint64(s * 1000));
}

}  // namespace

QString ServerOptions::version() {
    // The macro has to expand to a string literal, as it is joined with its neighbours at compile
    // time.
    return QStringLiteral("csosn-server " CSOSN_PROGRAM_VERSION "\n");
}

// The defaults quoted here are plain text and have to be kept in step by hand with the values in
// use: 8388608, for example, is the size_t(8) << 20 of HttpServer::Options.
QString ServerOptions::usage() {
    return QStringLiteral(
        "Uso: csosn-server [--config ARQUIVO] --db BANCO [--listen ENDERECO:PORTA]\n"
        "                  [--token-file ARQUIVO] [--cert ARQUIVO --key ARQUIVO]\n"
        "                  [--max-body BYTES] [--threads N] [--max-connections N]\n"
        "                  [--request-timeout S] [--handshake-timeout S] [--idle-timeout S]\n"
        "                  [--quiet] [--init-schema | --init-demo] [--version] [--help]\n"
        "       csosn-server --db postgresql://... grant-reader LOGIN\n"
        "\n"
        "Servidor de aplicação do módulo FIS41730.rdmCSOSN (JSON-RPC 2.0 sobre HTTP).\n"
        "\n"
        "  --config ARQUIVO      configurações NOME = VALOR, uma por linha, com os nomes das\n"
        "                        opções sem os traços; a linha de comando prevalece\n"
        "                        (padrão: nenhum; o serviço usa /etc/csosn/server.conf)\n"
        "  --db BANCO            sqlite:ARQUIVO ou postgresql://usuario@host:porta/banco\n"
        "                        (obrigatório)\n"
        "  --listen END:PORTA    onde escutar (padrão 127.0.0.1:8211; porta 0 escolhe uma livre)\n"
        "  --token-file ARQUIVO  arquivo com o token exigido em \"Authorization: Bearer TOKEN\"\n"
        "                        (padrão: CSOSN_SERVER_TOKEN, senão nenhum; --token TOKEN também\n"
        "                        funciona, mas deixa o token visível a outros usuários)\n"
        "  --cert, --key ARQUIVO certificado e chave para HTTPS (padrão: HTTP sem TLS)\n"
        "  --max-body BYTES      tamanho máximo de uma chamada (padrão 8388608)\n"
        "  --threads N           threads que executam as chamadas (padrão: o maior entre 32 e\n"
        "                        o dobro dos núcleos)\n"
        "  --max-connections N   conexões abertas ao mesmo tempo (padrão 10000)\n"
        "  --request-timeout S   segundos para receber uma requisição inteira (padrão 30)\n"
        "  --handshake-timeout S segundos para concluir o handshake TLS (padrão 10)\n"
        "  --idle-timeout S      segundos que uma conexão ociosa fica aberta (padrão 60)\n"
        "  --quiet               sem linha de registro por chamada (padrão: uma por chamada)\n"
        "  --init-schema         cria as tabelas que faltam e termina\n"
        "  --init-demo           cria as tabelas e os dados de demonstração e termina\n"
        "  grant-reader LOGIN    dá ao LOGIN o papel csosn_leitura (só leitura, para o\n"
        "                        csosn-host) e termina\n"
        "  --version             mostra a versão e termina\n"
        "  --help, -h            mostra esta ajuda e termina\n"
        "\n"
        "Variáveis de ambiente:\n"
        "  CSOSN_SERVER_TOKEN    o token, quando nem --token-file nem --token o dão\n"
        "  PGPASSFILE, PGSERVICEFILE, PGPASSWORD  a senha do PostgreSQL (também ~/.pgpass),\n"
        "                        melhor que no endereço do banco, onde outros usuários a veriam\n"
        "  NOTIFY_SOCKET         definida pelo systemd: avisa quando o servidor está pronto\n");
}

ServerOptions ServerOptions::parse(const QStringList& arguments,
                                   const QByteArray& environmentToken) {
    ServerOptions o;
    // A starting value only: a token option met later, in a settings file or on the command line,
    // replaces it.
    o.token = environmentToken;

    // Skips the first argument, the program's own name.
    QStringList commandLine = arguments.mid(1);
    // Help and version answer whatever else the command line or its settings file hold.
    for (const QString& a : commandLine) {
        // Option values are compared too, so --db --help shows the help.
        if (a == u"--help" || a == u"-h") {
            o.mode = Mode::Help;
            return o;
        }
        if (a == u"--version") {
            o.mode = Mode::Version;
            return o;
        }
    }

    // The settings file goes first, so that the command line after it wins.
    QStringList all;
    // Moves each --config and its value out of the command line. Several files are read in the
    // order given, so a later one wins over an earlier one.
    for (qsizetype i = 0; i < commandLine.size(); ++i) {
        if (commandLine[i] != u"--config")
            continue;
        if (i + 1 >= commandLine.size())
            bad(QStringLiteral("Falta o valor de --config."));
        all << settingsFileArguments(commandLine[i + 1]);
        commandLine.remove(i, 2);
        // The entries after the removed pair have moved down, so the same index is looked at
        // again. It is signed because it may pass through -1.
        --i;
    }
    all << commandLine;

    bool initSchema = false, initDemo = false;
    for (qsizetype i = 0; i < all.size(); ++i) {
        // A reference to the option itself: value() advances i, yet messages written afterwards
        // still name the option and not its value.
        const QString& a = all[i];
        // Takes the next argument whatever it looks like, so --db --quiet makes --quiet the
        // database. Each call moves on by one, so an option must call it just once.
        auto value = [&]() -> QString {
            if (i + 1 >= all.size())
                bad(QStringLiteral("Falta o valor de %1.").arg(a));
            return all[++i];
        };
        if (a == u"--db") {
            o.database = value();
        } else if (a == u"--listen") {
            const QString listen = value();
            // Split at the last colon, so a host that has colons stays whole: ::1:8211 gives ::1
            // and 8211. An empty host or a port that is not a number is refused, while port 0 is
            // accepted.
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
            // Shares its field with --token, so whichever of the two comes last wins.
            o.token = readTokenFile(value());
        } else if (a == u"--request-timeout") {
            o.requestTimeout = seconds(a, value());
        } else if (a == u"--handshake-timeout") {
            o.handshakeTimeout = seconds(a, value());
        } else if (a == u"--idle-timeout") {
            o.idleTimeout = seconds(a, value());
        } else if (a == u"--max-connections") {
            bool ok = false;
            // The field may hold a bad number for a moment; bad() then throws and the object is
            // not returned.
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
            // An explicit 0 is refused; leaving the option out is the way to get the default.
            if (!ok || o.threads < 1 || o.threads > 1024)
                bad(QStringLiteral("--threads espera um número entre 1 e 1024."));
        } else if (a == u"--init-schema") {
            // Only noted here, because a conflicting option may still follow.
            initSchema = true;
        } else if (a == u"--init-demo") {
            initDemo = true;
        } else if (a == u"--quiet") {
            o.quiet = true;
        } else if (a == u"grant-reader") {
            // A command without dashes, which a settings file cannot give, as names from there get
            // two dashes in front.
            o.readerLogin = value();
            // A non-empty login is what later marks this command, so an empty one has to stop
            // here; it would otherwise end up in another mode, such as serving.
            if (o.readerLogin.isEmpty())
                bad(QStringLiteral("grant-reader espera o nome de um login."));
        } else {
            bad(QStringLiteral("Opção desconhecida: %1").arg(a));
        }
    }
    if (initSchema && initDemo)
        bad(QStringLiteral("Use --init-schema ou --init-demo, não os dois."));
    // Needed in each mode that gets this far, the schema and grant commands included. An empty
    // value counts as missing.
    if (o.database.isEmpty())
        bad(QStringLiteral("Informe o banco de dados com --db."));
    // Compares emptiness: both set or both empty passes, one alone is refused.
    if (o.certFile.isEmpty() != o.keyFile.isEmpty())
        bad(QStringLiteral("Para usar HTTPS informe --cert e --key."));
    if (!o.readerLogin.isEmpty() && (initSchema || initDemo))
        bad(QStringLiteral("Use grant-reader sozinho, sem --init-schema ou --init-demo."));
    // The checks above leave at most one of these conditions true, so the order of the tests does
    // not matter; with none of them the server serves.
    o.mode = !o.readerLogin.isEmpty() ? Mode::GrantReader
             : initDemo               ? Mode::InitDemo
             : initSchema             ? Mode::InitSchema
                                      : Mode::Serve;
    return o;
}
