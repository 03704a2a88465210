/*
 * Turns the command line, settings files and the environment's token into one ServerOptions value,
 * or throws an Exception with a message for the user. parse() answers help and version first, then
 * puts the settings files' arguments ahead of the command line and reads the joined list in one
 * loop, where a later option overwrites an earlier one. Options whose meaning depends on the
 * command wait in local variables until the loop ends. The checks after it then accept or refuse
 * them, choose the mode and fill that command's fields, on which the code in AdminCommands and
 * CoverageCommand relies.
 */
#include "ServerOptions.h"

#include "Exception.h"
#include "ProgramVersion.h"
#include "ReferenceTable.h"
#include "SecretFile.h"
#include "SettingsFile.h"

#include <QFile>
#include <QSet>

namespace {

// Being noreturn, it lets callers go on after a failed check without a return of their own:
// roleNamed(), for instance, dereferences its optional right after the call.
[[noreturn]] void bad(const QString& message) {
    throw Exception(message);
}

// Options that take no value; every other option takes one.
const QSet<QString>& flags() {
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
    // The flags are passed along because a file line has to become either one argument or a name
    // followed by its value, and the loop in parse() must find them in that shape.
    return SettingsFile::arguments(path, flags(),
                                   {QStringLiteral("config"), QStringLiteral("help"),
                                    QStringLiteral("h"), QStringLiteral("version")});
}

// The token as the file holds it, without the line end an editor adds.
QByteArray readTokenFile(const QString& path, QStringList& warnings) {
    // A complaint about the file is collected for the caller and does not stop the start; failing
    // to open it, or finding it empty, does.
    const QString warning = SecretFile::check(path, QStringLiteral("do token"));
    if (!warning.isEmpty())
        warnings << warning;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        bad(QStringLiteral("Não foi possível ler o arquivo do token %1: %2.")
                .arg(path, file.errorString()));
    // The read is capped at 64 KiB, so a wrong path to a huge file cannot fill the memory. Line
    // ends are then cut from the end one by one: "abc\r\n" becomes "abc", while spaces stay part
    // of the token.
    QByteArray token = file.read(64 * 1024);
    while (!token.isEmpty() && (token.back() == '\n' || token.back() == '\r')) token.chop(1);
    // An empty file is refused here because an empty token elsewhere means that none is set, and
    // the server would then start without the one the administrator asked for.
    if (token.isEmpty())
        bad(QStringLiteral("O arquivo do token %1 está vazio.").arg(path));
    return token;
}

// Fractions are accepted and what lies below a millisecond is cut off: "1.5" gives 1500 ms and
// "0.0125" gives 12 ms. The lower bound of 0.01 keeps the result from being cut to zero; an option
// for which zero has a meaning must handle it before calling this, as --drain-time does.
std::chrono::milliseconds seconds(const QString& option, const QString& text) {
    bool ok = false;
    const double s = text.toDouble(&ok);
    if (!ok || s < 0.01 || s > 86400)
        bad(QStringLiteral("%1 espera um tempo em segundos entre 0.01 e 86400.").arg(option));
    return std::chrono::milliseconds(qint64(s * 1000));
}

// Serves --role, --token-role and the role written as a plain word after "user role", so the three
// accept the same names.
Role roleNamed(const QString& name) {
    const std::optional<Role> role = Roles::parse(name);
    if (!role)
        bad(QStringLiteral("Perfil desconhecido: %1. Use consulta, manutencao ou administrador.")
                .arg(name));
    return *role;
}

// Both bounds are inclusive. Text that is not a whole number, or does not fit an int, clears ok
// and gets the same message as a number out of range.
int number(const QString& option, const QString& text, int low, int high) {
    bool ok = false;
    const int n = text.toInt(&ok);
    if (!ok || n < low || n > high)
        bad(QStringLiteral("%1 espera um número entre %2 e %3.").arg(option).arg(low).arg(high));
    return n;
}

// A bare date means midnight, so 2025-03-01 starts at 00:00:00 of that day. The message promises
// UTC, which the last step brings about for text without a zone.
std::optional<QDateTime> dateTime(const QString& text) {
    QDateTime t = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!t.isValid())
        t = QDateTime(QDate::fromString(text, Qt::ISODate), QTime(0, 0));
    if (!t.isValid())
        bad(QStringLiteral("--since espera uma data AAAA-MM-DD ou AAAA-MM-DDTHH:MM:SS (UTC)."));
    // Relabels the clock time without converting it: 10:00 typed without a zone stays 10:00, now
    // as UTC, whatever the machine's time zone. Text that carries an offset, such as -03:00, has
    // another time spec and keeps it.
    if (t.timeSpec() == Qt::LocalTime)
        t.setTimeSpec(Qt::UTC);
    return t;
}

}  // namespace

// The version macro has to expand to a string literal, since it is joined with its neighbours at
// compile time.
QString ServerOptions::version() {
    return QStringLiteral("csosn-server " CSOSN_PROGRAM_VERSION "\n");
}

// The defaults and limits quoted in this text are plain words, tied to nothing in the code.
// Changing a default, a range or an option means changing it here as well. The text ends with a
// line feed and can be printed as it is.
QString ServerOptions::usage() {
    return QStringLiteral(
        "Uso: csosn-server [--config ARQUIVO] --db BANCO [--listen ENDERECO:PORTA]\n"
        "                  [--token-file ARQUIVO] [--cert ARQUIVO --key ARQUIVO]\n"
        "                  [--max-body BYTES] [--threads N] [--max-connections N]\n"
        "                  [--max-connections-per-address N] [--header-timeout S]\n"
        "                  [--request-timeout S] [--handshake-timeout S] [--idle-timeout S]\n"
        "                  [--write-timeout S] [--max-batch-calls N] [--max-answer-bytes BYTES]\n"
        "                  [--call-timeout S] [--statement-timeout S] [--lock-timeout S]\n"
        "                  [--max-queue N] [--drain-time S]\n"
        "                  [--quiet] [--init-schema | --init-demo] [--version] [--help]\n"
        "       csosn-server --db postgresql://... grant-reader LOGIN\n"
        "\n"
        "Servidor de aplicação do módulo FIS41730.rdmCSOSN (JSON-RPC 2.0 sobre HTTP).\n"
        "\n"
        "  --config ARQUIVO      configurações NOME = VALOR, uma por linha, com os nomes das\n"
        "                        opções sem os traços; a linha de comando prevalece\n"
        "                        (padrão: nenhum; o serviço usa /etc/csosn/server.conf)\n"
        "  --db BANCO            sqlite:ARQUIVO ou postgresql://usuario@host:porta/banco\n"
        "                        (obrigatório; uma senha no endereço fica legível a outros\n"
        "                        usuários em /proc/PID/cmdline por um instante após o início:\n"
        "                        prefira ~/.pgpass)\n"
        "  --listen END:PORTA    onde escutar (padrão 127.0.0.1:8211; porta 0 escolhe uma livre;\n"
        "                        um nome, como localhost, vale o seu primeiro endereço)\n"
        "  --token-file ARQUIVO  arquivo com o token exigido em \"Authorization: Bearer TOKEN\"\n"
        "                        (padrão: CSOSN_SERVER_TOKEN, senão nenhum; --token TOKEN também\n"
        "                        funciona, mas o token fica legível a outros usuários em\n"
        "                        /proc/PID/cmdline por um instante após o início)\n"
        "  --cert, --key ARQUIVO certificado e chave para HTTPS (padrão: HTTP sem TLS)\n"
        "  --max-body BYTES      tamanho máximo de uma chamada (padrão 8388608)\n"
        "  --threads N           threads que executam as chamadas (padrão: o maior entre 32 e\n"
        "                        o dobro dos núcleos)\n"
        "  --max-connections N   conexões abertas ao mesmo tempo (padrão 10000)\n"
        "  --max-connections-per-address N\n"
        "                        conexões abertas de um mesmo endereço (IPv6: de um mesmo /64;\n"
        "                        padrão 64; 0: sem limite)\n"
        "  --header-timeout S    segundos para uma conexão nova começar a requisição e para\n"
        "                        cada cabeçalho chegar inteiro (padrão 5)\n"
        "  --request-timeout S   segundos para receber uma requisição inteira (padrão 30)\n"
        "  --handshake-timeout S segundos para concluir o handshake TLS (padrão 10)\n"
        "  --idle-timeout S      segundos que uma conexão ociosa fica aberta (padrão 60)\n"
        "  --write-timeout S     segundos para o cliente receber uma resposta inteira (padrão 30)\n"
        "  --max-batch-calls N   chamadas aceitas num lote; um lote maior é recusado inteiro\n"
        "                        (padrão 1000)\n"
        "  --max-answer-bytes BYTES tamanho máximo de uma resposta montada inteira na memória,\n"
        "                        para clientes HTTP/1.0; em HTTP/1.1 ela sai em partes\n"
        "                        (padrão 67108864)\n"
        "  --call-timeout S      prazo de uma chamada desde a chegada, fila incluída; o cliente\n"
        "                        pode pedir menos (X-Call-Timeout); no prazo, o trabalho no banco\n"
        "                        é cancelado e nada é gravado (padrão 30)\n"
        "  --statement-timeout S limite de cada comando no PostgreSQL (padrão 30)\n"
        "  --lock-timeout S      espera máxima por um bloqueio no PostgreSQL (padrão 10)\n"
        "  --max-queue N         chamadas à espera de uma thread; além disso a chamada é recusada\n"
        "                        na hora com \"servidor ocupado\" (padrão: o dobro de --threads)\n"
        "  --drain-time S        ao receber SIGTERM, /health/ready responde 503 na hora e o\n"
        "                        servidor segue atendendo por S segundos antes de parar de\n"
        "                        escutar; um segundo sinal encerra a espera (padrão 5; 0: sem\n"
        "                        espera)\n"
        "  --quiet               sem linha de registro por chamada (padrão: uma por chamada)\n"
        "  --init-schema         cria as tabelas que faltam e termina\n"
        "  --init-demo           cria as tabelas e os dados de demonstração e termina\n"
        "  grant-reader LOGIN    dá ao LOGIN o papel csosn_leitura (só leitura, para o\n"
        "                        csosn-host) e termina\n"
        "  --token-role PERFIL   perfil do token de serviço (padrão manutencao)\n"
        "  --session-idle S      segundos sem uso até a sessão expirar (padrão 1800)\n"
        "  --session-max S       duração máxima de uma sessão em segundos (padrão 43200)\n"
        "  --max-sessions-per-user N sessões abertas de um usuário; ao passar, a mais antiga\n"
        "                        termina (padrão 10)\n"
        "  --login-lock-after N  falhas de um nome num endereço até o bloqueio (padrão 10)\n"
        "  --login-lock-minutes M duração do bloqueio em minutos (padrão 15)\n"
        "  --version             mostra a versão e termina\n"
        "  --help, -h            mostra esta ajuda e termina\n"
        "\n"
        "Variáveis de ambiente:\n"
        "  CSOSN_SERVER_TOKEN    o token, quando nem --token-file nem --token o dão\n"
        "  PGPASSFILE, PGSERVICEFILE, PGPASSWORD  a senha do PostgreSQL (também ~/.pgpass),\n"
        "                        melhor que no endereço do banco, onde outros usuários a veriam\n"
        "  NOTIFY_SOCKET         definida pelo systemd: avisa quando o servidor está pronto\n"
        "\n"
        "Usuários (perfis: consulta, manutencao, administrador):\n"
        "  csosn-server --db BANCO user add NOME --role PERFIL [--password-file ARQUIVO]\n"
        "  csosn-server --db BANCO user passwd NOME [--password-file ARQUIVO]\n"
        "  csosn-server --db BANCO user role NOME PERFIL\n"
        "  csosn-server --db BANCO user disable NOME | user enable NOME | user list\n"
        "  csosn-server --db BANCO user unlock NOME  desbloqueia o acesso de NOME\n"
        "user list mostra, de um usuário com acesso bloqueado, até quando e para qual endereço.\n"
        "A senha é lida do terminal, ou da primeira linha de --password-file.\n"
        "\n"
        "Histórico das alterações:\n"
        "  csosn-server --db BANCO audit [--since AAAA-MM-DD[THH:MM:SS]] --csv\n"
        "\n"
        "Tabelas oficiais do IBS/CBS (CST-IBS/CBS e cClassTrib, planilhas salvas em CSV):\n"
        "  csosn-server --db BANCO tables import cst-ibscbs|classtrib ARQUIVO [--apply]\n"
        "                        mostra o que incluiria, alteraria e encerraria; com --apply\n"
        "                        grava tudo numa transação (nada, se uma linha for recusada)\n"
        "  csosn-server --db BANCO tables list cst-ibscbs|classtrib [--date DD/MM/AAAA]\n"
        "                        os códigos vigentes na data (padrão: hoje)\n"
        "\n"
        "Importação de CSOSN (o CSV exportado pela tela, também editado numa planilha):\n"
        "  csosn-server --db BANCO import ARQUIVO --company EMPRESA --direction E|S\n"
        "                        --operation TIPO [--registration INSCRICAO] [--apply]\n"
        "                        mostra o que cada linha faria (inclusão, alteração, sem\n"
        "                        mudança, erro); com --apply grava tudo numa transação, ou\n"
        "                        nada se uma linha tiver erro (código de saída 1)\n"
        "\n"
        "Cadastros da empresa (CSV exportado do sistema da empresa; mesmas regras):\n"
        "  csosn-server --db BANCO tables import empresas|inscricoes|tipos-operacao|produtos|\n"
        "                        grupos ARQUIVO [--apply]\n"
        "                        inclui e altera, nunca exclui; importe empresas antes de\n"
        "                        inscricoes\n"
        "\n"
        "Cobertura das regras (produtos sem regra, só com a regra Todos, regras que nenhum\n"
        "produto alcança, que terminam em 30 dias, sem a classificação do IBS/CBS):\n"
        "  csosn-server --db BANCO coverage --company EMPRESA [--registration INSCRICAO]\n"
        "                        --direction E|S --operation TIPO [--date DD/MM/AAAA] [--csv]\n"
        "                        na data (padrão: hoje), de todas as inscrições da empresa\n"
        "                        quando --registration falta; --csv: o relatório em CSV\n");
}

// The first argument is the program's own name and is skipped. The environment's token is just the
// starting value, so --token or --token-file replaces it, and of several the last one read counts.
ServerOptions ServerOptions::parse(const QStringList& arguments,
                                   const QByteArray& environmentToken) {
    ServerOptions o;
    o.token = environmentToken;

    QStringList commandLine = arguments.mid(1);
    // Help and version answer whatever else the command line or its settings file hold.
    for (const QString& a : commandLine) {
        // This scan returns before the settings file is opened and before --db is required, so
        // help works on a machine where nothing is configured yet.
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
    // Takes the --config pairs out of the command line and collects what their files hold. With
    // several files the later one prevails, because its arguments come after those of the earlier.
    for (qsizetype i = 0; i < commandLine.size(); ++i) {
        if (commandLine[i] != u"--config")
            continue;
        if (i + 1 >= commandLine.size())
            bad(QStringLiteral("Falta o valor de --config."));
        all << settingsFileArguments(commandLine[i + 1]);
        commandLine.remove(i, 2);
        // Removing the pair moves the next argument into index i, so the step back cancels the
        // loop's own increment. For "--config F --quiet", i goes from 0 to -1 and back to 0, where
        // --quiet now stands.
        --i;
    }
    all << commandLine;

    // These hold options that more than one command can use, or that must be checked against the
    // command. The command word may come after them, so they cannot be judged while the loop runs.
    bool initSchema = false, initDemo = false, csv = false, apply = false;
    std::optional<QDate> listDate;
    bool filterGiven = false;  // --company, --registration, --direction or --operation
    QStringList words;         // the command and its arguments (user ..., audit)
    for (qsizetype i = 0; i < all.size(); ++i) {
        const QString& a = all[i];
        // Moves i onto the value, so the loop's increment then passes over it. The reference a
        // stays bound to the option's name, which is why it can still be used in messages
        // afterwards. The next argument is taken whatever it looks like, even with a leading dash;
        // just its absence is refused.
        auto value = [&]() -> QString {
            if (i + 1 >= all.size())
                bad(QStringLiteral("Falta o valor de %1.").arg(a));
            return all[++i];
        };
        if (a == u"--db") {
            o.database = value();
        } else if (a == u"--listen") {
            const QString listen = value();
            // The last colon separates the port, so an IPv6 address keeps its own: "::1:8211"
            // gives host "::1" and port 8211. A colon in first place means an empty host and is
            // refused, as is text without a colon. Port 0 passes.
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
            o.token = readTokenFile(value(), o.warnings);
        } else if (a == u"--header-timeout") {
            o.headerTimeout = seconds(a, value());
        } else if (a == u"--max-connections-per-address") {
            o.maxConnectionsPerAddress = number(a, value(), 0, 1000000);
        } else if (a == u"--request-timeout") {
            o.requestTimeout = seconds(a, value());
        } else if (a == u"--handshake-timeout") {
            o.handshakeTimeout = seconds(a, value());
        } else if (a == u"--idle-timeout") {
            o.idleTimeout = seconds(a, value());
        } else if (a == u"--write-timeout") {
            o.writeTimeout = seconds(a, value());
        } else if (a == u"--call-timeout") {
            o.callTimeout = seconds(a, value());
        } else if (a == u"--statement-timeout") {
            o.storeLimits.statementTimeout = seconds(a, value());
        } else if (a == u"--lock-timeout") {
            o.storeLimits.lockTimeout = seconds(a, value());
        } else if (a == u"--drain-time") {
            const QString text = value();
            // Zero is let through by hand, since seconds() refuses whatever is below 0.01. It has
            // to be written as "0"; "0.0" goes to seconds() and is refused.
            o.drainTime = text.trimmed() == u"0" ? std::chrono::milliseconds(0) : seconds(a, text);
        } else if (a == u"--max-queue") {
            o.maxQueued = number(a, value(), 1, 1'000'000);
        } else if (a == u"--max-connections") {
            bool ok = false;
            // A failed conversion stores 0, but the check right after throws, so that value does
            // not leave parse(). There is no upper limit here apart from that of an int.
            o.maxConnections = value().toInt(&ok);
            if (!ok || o.maxConnections < 1)
                bad(QStringLiteral("--max-connections espera um número a partir de 1."));
        } else if (a == u"--cert") {
            o.certFile = value();
        } else if (a == u"--key") {
            o.keyFile = value();
        } else if (a == u"--max-body") {
            bool ok = false;
            // Read as 64 bits so that sizes above the range of an int are accepted. Just a minimum
            // is enforced, as for --max-answer-bytes below.
            const qulonglong n = value().toULongLong(&ok);
            if (!ok || n < 1024)
                bad(QStringLiteral("--max-body espera um número de bytes (no mínimo 1024)."));
            o.maxBodyBytes = size_t(n);
        } else if (a == u"--max-batch-calls") {
            o.rpc.maxBatchCalls = number(a, value(), 1, 1000000);
        } else if (a == u"--max-answer-bytes") {
            bool ok = false;
            const qulonglong n = value().toULongLong(&ok);
            if (!ok || n < 65536)
                bad(
                    QStringLiteral("--max-answer-bytes espera um número de bytes (no mínimo "
                                   "65536)."));
            o.rpc.maxAnswerBytes = size_t(n);
        } else if (a == u"--threads") {
            o.threads = number(a, value(), 1, 1024);
        } else if (a == u"--init-schema") {
            initSchema = true;
        } else if (a == u"--init-demo") {
            initDemo = true;
        } else if (a == u"--quiet") {
            o.quiet = true;
        } else if (a == u"grant-reader") {
            // This command takes its login like an option's value and does not enter words; its
            // mode follows from readerLogin being filled. An empty login is refused here, since it
            // would later look as if the command had not been given.
            o.readerLogin = value();
            if (o.readerLogin.isEmpty())
                bad(QStringLiteral("grant-reader espera o nome de um login."));
        } else if (a == u"--token-role") {
            o.auth.tokenRole = roleNamed(value());
        } else if (a == u"--session-idle") {
            // The limits are products in seconds: 7 * 24 * 3600 is 604800, a week, and the 90 days
            // of --session-max are 7776000.
            o.auth.sessions.idleSeconds = number(a, value(), 1, 7 * 24 * 3600);
        } else if (a == u"--session-max") {
            o.auth.sessions.maxSeconds = number(a, value(), 1, 90 * 24 * 3600);
        } else if (a == u"--max-sessions-per-user") {
            o.auth.sessions.maxPerUser = number(a, value(), 1, 10000);
        } else if (a == u"--login-lock-after") {
            o.auth.throttle.lockAfter = number(a, value(), 1, 1000);
        } else if (a == u"--login-lock-minutes") {
            // Given in minutes but kept in seconds: 15 becomes 900. The highest value, 10080
            // minutes, gives 604800, far inside the range of an int.
            o.auth.throttle.lockSeconds = number(a, value(), 1, 7 * 24 * 60) * 60;
        } else if (a == u"--role") {
            o.userRole = roleNamed(value());
        } else if (a == u"--password-file") {
            o.passwordFile = value();
        } else if (a == u"--password") {
            // Has a branch of its own so that the user reads why it is refused and what to use in
            // its place, and not merely that the option is unknown.
            bad(
                QStringLiteral("A senha não é aceita na linha de comando, onde outros usuários "
                               "da máquina a veriam: digite-a no terminal ou use "
                               "--password-file ARQUIVO."));
        } else if (a == u"--company") {
            o.filterCompany = value();
            // Noted separately because the fields alone do not tell that an option was used:
            // --company with an empty value leaves the string empty but still has to be refused
            // for a command without a filter.
            filterGiven = true;
        } else if (a == u"--registration") {
            o.filterRegistration = value();
            filterGiven = true;
        } else if (a == u"--direction") {
            o.filterDirection = value();
            filterGiven = true;
        } else if (a == u"--operation") {
            o.filterOperation = value();
            filterGiven = true;
        } else if (a == u"--since") {
            o.since = dateTime(value());
        } else if (a == u"--csv") {
            csv = true;
        } else if (a == u"--apply") {
            apply = true;
        } else if (a == u"--date") {
            const QString text = value();
            // The Brazilian form is tried first, then ISO, so 31/12/2025 and 2025-12-31 give the
            // same day. A day that does not exist, such as 31/02/2025, fails both and is refused.
            QDate d = QDate::fromString(text, QStringLiteral("dd/MM/yyyy"));
            if (!d.isValid())
                d = QDate::fromString(text, Qt::ISODate);
            if (!d.isValid())
                bad(QStringLiteral("--date espera uma data DD/MM/AAAA ou AAAA-MM-DD: %1.")
                        .arg(text));
            listDate = d;
        } else if (!a.startsWith(u'-')) {
            // Plain words are gathered in order wherever they stand, so options may come between
            // them: "user --role consulta add ana" leaves user, add, ana. The checks below count
            // on these positions.
            words << a;
        } else {
            bad(QStringLiteral("Opção desconhecida: %1").arg(a));
        }
    }
    if (initSchema && initDemo)
        bad(QStringLiteral("Use --init-schema ou --init-demo, não os dois."));
    // Help and version have returned by now, so this holds for the server and for the commands
    // alike.
    if (o.database.isEmpty())
        bad(QStringLiteral("Informe o banco de dados com --db."));
    // Comparing the two emptiness tests is true when exactly one of the files was given; both or
    // neither passes.
    if (o.certFile.isEmpty() != o.keyFile.isEmpty())
        bad(QStringLiteral("Para usar HTTPS informe --cert e --key."));
    if (!o.keyFile.isEmpty()) {
        // As with the token file, a complaint becomes a warning and the start goes on.
        const QString warning = SecretFile::check(o.keyFile, QStringLiteral("da chave TLS"));
        if (!warning.isEmpty())
            o.warnings << warning;
    }
    // Applies wherever the token came from, the environment included, and whatever the command. An
    // empty one passes, because it stands for no token. The size counts bytes, so an accented
    // letter counts as two.
    if (!o.token.isEmpty() && o.token.size() < kMinTokenLength)
        bad(QStringLiteral("O token de serviço tem %1 caracteres; use um de ao menos %2, "
                           "aleatório (por exemplo: head -c 32 /dev/urandom | base64).")
                .arg(o.token.size())
                .arg(kMinTokenLength));
    if (!o.readerLogin.isEmpty() && (initSchema || initDemo))
        bad(QStringLiteral("Use grant-reader sozinho, sem --init-schema ou --init-demo."));
    // The refusals above leave at most one of the three conditions true, so their order here does
    // not matter. Serve is what remains, and a command word further down replaces it.
    o.mode = !o.readerLogin.isEmpty() ? Mode::GrantReader
             : initDemo               ? Mode::InitDemo
             : initSchema             ? Mode::InitSchema
                                      : Mode::Serve;
    // value(0) gives an empty string when there are no words, so this check and the two after it
    // also refuse these options when the server is simply started.
    if (words.value(0) != u"tables" && words.value(0) != u"import" && apply)
        bad(QStringLiteral("--apply é opção dos comandos tables e import."));
    if (words.value(0) != u"tables" && words.value(0) != u"coverage" && listDate)
        bad(QStringLiteral("--date é opção dos comandos tables e coverage."));
    if (words.value(0) != u"coverage" && words.value(0) != u"import" && filterGiven)
        bad(QStringLiteral(
            "--company, --registration, --direction e --operation são opções dos comandos "
            "coverage e import."));
    // Without a command word the mode chosen above stands: serving, creating the schema or
    // granting the reader role. The options of the commands that were not refused earlier are
    // refused here.
    if (words.isEmpty()) {
        if (csv || o.since)
            bad(QStringLiteral("--csv é opção dos comandos audit e coverage; --since, de audit."));
        return o;
    }
    if (initSchema || initDemo || !o.readerLogin.isEmpty())
        bad(QStringLiteral("--init-schema, --init-demo e grant-reader não se combinam com %1.")
                .arg(words[0]));
    if (words[0] == u"audit") {
        if (words.size() != 1)
            bad(QStringLiteral("audit não recebe argumentos além de --since e --csv."));
        // CSV is the one format there is, yet the option is required and not assumed. The start
        // time, if given, is already in o.since.
        if (!csv)
            bad(QStringLiteral("audit escreve o histórico em CSV: informe --csv."));
        o.mode = Mode::Audit;
        return o;
    }
    if (words[0] == u"coverage") {
        if (words.size() != 1)
            bad(QStringLiteral("Argumento a mais: %1.").arg(words.last()));
        if (o.since)
            bad(QStringLiteral("--since é opção do comando audit."));
        // Company and operation have to be given, while the registration may be left out and then
        // keeps the field's initial value. That is why the test further down finds it empty just
        // when an empty value was passed on purpose.
        if (o.filterCompany.isEmpty() || o.filterOperation.isEmpty())
            bad(
                QStringLiteral("coverage espera --company EMPRESA, --direction E|S e --operation "
                               "TIPO."));
        if (o.filterDirection != u"E" && o.filterDirection != u"S")
            bad(QStringLiteral("--direction espera E (entrada) ou S (saída)."));
        if (o.filterRegistration.isEmpty())
            bad(QStringLiteral("--registration espera uma inscrição estadual (sem ela: todas)."));
        o.mode = Mode::Coverage;
        // Stays without a value when --date is missing; CoverageCommand::run() then uses the
        // current date.
        o.coverageDate = listDate;
        o.coverageCsv = csv;
        return o;
    }
    if (words[0] == u"tables") {
        o.mode = Mode::Tables;
        // value() yields an empty string for a missing word, so "tables" alone reaches the message
        // below instead of reading past the end of the list.
        o.tablesAction = words.value(1);
        o.tablesName = words.value(2);
        if (o.tablesAction != u"import" && o.tablesAction != u"list")
            bad(QStringLiteral("tables espera import ou list."));
        const ReferenceTable::Table* table = ReferenceTable::byCommand(o.tablesName);
        // Listing needs a table that exists and is dated, because it shows the codes valid on a
        // day; importing needs just a known name. The null test stands before dated(), so an
        // unknown name is not dereferenced. With "tables list produtos" the message names the
        // tables that can be listed.
        if (o.tablesAction == u"list" ? !table || !table->dated() : !table)
            bad(QStringLiteral("Informe a tabela: tables %1 %2.")
                    .arg(o.tablesAction, o.tablesAction == u"list"
                                             ? QStringLiteral("cst-ibscbs|classtrib")
                                             : QStringLiteral("cst-ibscbs|classtrib|empresas|"
                                                              "inscricoes|tipos-operacao|"
                                                              "produtos|grupos")));
        if (o.tablesAction == u"import") {
            // Four words are tables, import, the table's name and the file; listing has no file
            // and so takes three.
            if (words.size() != 4)
                bad(QStringLiteral("Informe um arquivo: tables import %1 ARQUIVO.")
                        .arg(o.tablesName));
            if (listDate)
                bad(QStringLiteral("--date é opção de tables list."));
            o.tablesFile = words[3];
            o.tablesApply = apply;
        } else {
            if (words.size() != 3)
                bad(QStringLiteral("Argumento a mais: %1.").arg(words.last()));
            if (apply)
                bad(QStringLiteral("--apply é opção de tables import."));
            o.tablesDate = listDate;
        }
        return o;
    }
    if (words[0] == u"import") {
        // Counts import and the file. A second file name is refused with the same message as a
        // missing one.
        if (words.size() != 2)
            bad(
                QStringLiteral("Informe um arquivo: import ARQUIVO --company EMPRESA --direction "
                               "E|S --operation TIPO."));
        if (o.filterCompany.isEmpty() || o.filterOperation.isEmpty())
            bad(
                QStringLiteral("Informe o filtro do arquivo: --company EMPRESA e --operation TIPO "
                               "(e --registration para as linhas sem inscrição)."));
        if (o.filterDirection != u"E" && o.filterDirection != u"S")
            bad(QStringLiteral("--direction espera E (entrada) ou S (saída)."));
        if (o.filterRegistration.isEmpty())
            bad(QStringLiteral("--registration espera uma inscrição estadual (sem ela: todas)."));
        // What is left over for other commands is refused rather than ignored, so that nobody
        // takes a date or --csv to have had an effect on the import.
        if (csv || o.since || listDate)
            bad(QStringLiteral("import aceita só --apply além do filtro."));
        o.mode = Mode::Import;
        o.importFile = words[1];
        // Without --apply this stays false and AdminCommands::import() ends after its report.
        o.importApply = apply;
        return o;
    }
    if (words[0] != u"user")
        bad(QStringLiteral("Comando desconhecido: %1. Use user, audit, tables, coverage ou import.")
                .arg(words[0]));
    o.mode = Mode::User;
    o.userAction = words.value(1);
    static const QStringList actions = {QStringLiteral("add"),    QStringLiteral("passwd"),
                                        QStringLiteral("role"),   QStringLiteral("disable"),
                                        QStringLiteral("enable"), QStringLiteral("unlock"),
                                        QStringLiteral("list")};
    // AdminCommands::user() treats an action it does not recognise as disable, so this list is
    // what keeps a mistyped word from switching a user off. An action added here needs its branch
    // there.
    if (!actions.contains(o.userAction))
        bad(QStringLiteral("user espera add, passwd, role, disable, enable, unlock ou list."));
    // Returns before the name is required, since listing is the one action without a user.
    if (o.userAction == u"list") {
        if (words.size() != 2)
            bad(QStringLiteral("user list não recebe argumentos."));
        return o;
    }
    if (words.size() < 3)
        bad(QStringLiteral("Informe o nome do usuário: user %1 NOME.").arg(o.userAction));
    o.userName = words[2];
    // The role action takes its role as a fourth word or through --role: "user role ana consulta"
    // has four words, "user role ana --role consulta" three. Giving both leaves four words with
    // userRole already set, which falls to the next test and is refused as an extra argument.
    if (o.userAction == u"role" && words.size() == 4 && !o.userRole)
        o.userRole = roleNamed(words[3]);
    else if (words.size() != 3)
        bad(QStringLiteral("Argumento a mais: %1.").arg(words.last()));
    // AdminCommands::user() dereferences userRole for these two actions without testing it, so
    // this check must stay ahead of the return.
    if ((o.userAction == u"add" || o.userAction == u"role") && !o.userRole)
        bad(QStringLiteral("Informe o perfil: --role consulta|manutencao|administrador."));
    return o;
}
