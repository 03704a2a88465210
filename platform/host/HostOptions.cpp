/*
 * Merges the host's settings from files, environment variables and the command line into one
 * HostOptions. load() rewrites every source as command-line arguments and joins them from the
 * weakest to the strongest, so that parse() alone gives each option its meaning and a later value
 * replaces an earlier one. Screens to open are the exception: they add up over all sources. Input
 * that cannot be accepted raises Exception through bad(), and the caller gets no half-filled
 * result.
 */
#include "HostOptions.h"

#include "DatabaseUrl.h"
#include "Exception.h"
#include "HostConfig.h"
#include "ProgramVersion.h"
#include "ServerAddress.h"
#include "SettingsFile.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace {

// Never returns, which the callers rely on: value() in parse(), for one, reads the next argument
// right after its check.
[[noreturn]] void bad(const QString& message) {
    throw Exception(message);
}

// Qt's own command-line options, which the application object reads: those with a value and
// those without. Written with one dash or two.
bool isQtOption(const QString& name, bool* takesValue) {
    static const QStringList withValue = {
        QStringLiteral("platform"),        QStringLiteral("platformpluginpath"),
        QStringLiteral("platformtheme"),   QStringLiteral("plugin"),
        QStringLiteral("qwindowgeometry"), QStringLiteral("qwindowtitle"),
        QStringLiteral("qwindowicon"),     QStringLiteral("display"),
        QStringLiteral("geometry"),        QStringLiteral("style"),
        QStringLiteral("stylesheet"),      QStringLiteral("session"),
        QStringLiteral("title"),           QStringLiteral("name")};
    static const QStringList flags = {QStringLiteral("reverse"), QStringLiteral("widgetcount"),
                                      QStringLiteral("nograb"), QStringLiteral("dograb"),
                                      QStringLiteral("sync")};
    *takesValue = withValue.contains(name);
    // takesValue is written for every name, also for one that is not Qt's, so the caller may read
    // it either way.
    return *takesValue || flags.contains(name);
}

// The settings that a file or a CSOSN_HOST_* variable may give, by option name; the variable is
// CSOSN_HOST_ and the name in upper case with "_" for "-" (CSOSN_HOST_TOKEN_FILE).
const QStringList& settingNames() {
    // Serves for building the variable names, for checking the names in a file and for the text of
    // the error. A new name also needs its branch in parse(), and one without a value a place in
    // flagOptions().
    static const QStringList names = {QStringLiteral("db"),
                                      QStringLiteral("server"),
                                      QStringLiteral("token-file"),
                                      QStringLiteral("tls"),
                                      QStringLiteral("ca"),
                                      QStringLiteral("open"),
                                      QStringLiteral("package"),
                                      QStringLiteral("product-mask"),
                                      QStringLiteral("allow-writable-db")};
    return names;
}

const QSet<QString>& flagOptions() {
    // Written with the dashes, unlike settingNames(). These options must be passed on alone: after
    // "--tls", a separate "1" would be refused by parse() as a stray argument.
    static const QSet<QString> flags = {QStringLiteral("--tls"),
                                        QStringLiteral("--allow-writable-db")};
    return flags;
}

QStringList environmentArguments(const QProcessEnvironment& env) {
    QStringList arguments;
    for (const QString& name : settingNames()) {
        const QString variable =
            QStringLiteral("CSOSN_HOST_") + QString(name).replace(u'-', u'_').toUpper();
        // A variable that is set but empty is not skipped: an empty CSOSN_HOST_TOKEN_FILE reaches
        // parse() and is refused there.
        if (!env.contains(variable))
            continue;
        const QString value = env.value(variable);  // exact: a mask may end in a space
        const QString option = QStringLiteral("--") + name;
        if (flagOptions().contains(option)) {
            // "SIM" or "1" adds the bare option, "0" or an empty value adds nothing, and any other
            // word, such as "talvez", raises with the variable's name.
            const QString v = value.toLower();
            if (v == u"1" || v == u"yes" || v == u"sim" || v == u"true")
                arguments << option;
            else if (!(v.isEmpty() || v == u"0" || v == u"no" || v == u"não" || v == u"false"))
                bad(QStringLiteral("%1 espera 1 ou 0.").arg(variable));
            continue;
        }
        // Name and value go as two arguments. parse() takes the second one whole, so a value may
        // contain "=" or begin with a dash.
        arguments << option << value;
    }
    return arguments;
}

// Only the settings that a file may hold; the rest of the command line's options are the
// command line's own.
QStringList fileArguments(const QString& path) {
    QStringList reserved = {QStringLiteral("help"), QStringLiteral("h"), QStringLiteral("version")};
    const QStringList arguments = SettingsFile::arguments(path, flagOptions(), reserved);
    // parse() would accept more than a file may hold, Qt's options for instance. "--style" is
    // therefore stopped here, where the message can still name the file.
    for (const QString& a : arguments)
        if (a.startsWith(u"--") && !settingNames().contains(a.mid(2)))
            bad(QStringLiteral("%1: %2 não é um nome de configuração do csosn-host (use: %3).")
                    .arg(path, a.mid(2), settingNames().join(QStringLiteral(", "))));
    return arguments;
}

}  // namespace

QString HostOptions::defaultDatabase() {
    // Follows XDG_DATA_HOME, usually ~/.local/share. Only the path is built; whether the file
    // exists is for load() to find out.
    const QString dataDir = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return QStringLiteral("sqlite:") +
           QDir(dataDir).absoluteFilePath(QStringLiteral("csosn/demo.db"));
}

QString HostOptions::systemSettingsFile() {
    return QStringLiteral(HOST_SYSTEM_SETTINGS_FILE);
}

QString HostOptions::userSettingsFile() {
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return QDir(dir).absoluteFilePath(QStringLiteral("csosn/host.conf"));
}

HostOptions::Sources HostOptions::Sources::standard() {
    // The user's file comes second so that its values replace the system's. The environment is a
    // copy taken at this moment.
    return {{systemSettingsFile(), userSettingsFile()}, QProcessEnvironment::systemEnvironment()};
}

HostOptions HostOptions::load(const QStringList& args, const Sources& sources) {
    // The program's name stays in front because parse() starts reading at index 1.
    QStringList all = args.mid(0, 1);
    for (const QString& file : sources.files)
        if (QFileInfo::exists(file))
            all << fileArguments(file);
    // With db = A in a file and --db B on the command line, the joined list is csosn-host --db A
    // --db B, and parse() ends with B.
    all << environmentArguments(sources.env) << args.mid(1);
    HostOptions options = parse(all);
    // Only the default is dropped when its file is missing. A database that somebody named is kept
    // as given, even if it does not exist, and fails when it is opened instead of being silently
    // ignored.
    if (!options.databaseGiven && !QFileInfo::exists(DatabaseUrl::parse(options.database).path()))
        options.database.clear();
    return options;
}

QString HostOptions::version() {
    // HostProgram::run() logs what follows the first space of this text, so the program's name
    // must remain a single word in front of the version.
    return QStringLiteral("csosn-host " CSOSN_PROGRAM_VERSION "\n");
}

QString HostOptions::usage() {
    // The placeholders %1 to %5 are filled by a single arg() call at the end, in one pass, so a
    // path that itself contains "%2" is left alone. The order of those arguments must match the
    // numbers. The option list is kept by hand and has to change together with parse().
    return QStringLiteral(
               "Uso: csosn-host [--db BANCO] [--server HOST:PORTA,...] [--token-file ARQUIVO]\n"
               "                [--tls] [--ca ARQUIVO] [--open TELA] [--product-mask MASCARA]\n"
               "                [--package ARQUIVO] [--allow-writable-db] [--version] [--help]\n"
               "\n"
               "Aplicação hospedeira das telas CSOSN.\n"
               "\n"
               "  --db BANCO              banco de dados de consulta: sqlite:CAMINHO ou\n"
               "                          postgresql://usuario@host:porta/banco\n"
               "                          (padrão: %1)\n"
               "  --server HOST:PORTA[,HOST:PORTA...]\n"
               "                          servidor de aplicação, ou vários que usam o mesmo\n"
               "                          banco: usa o primeiro que responde e passa ao\n"
               "                          seguinte quando ele falha (padrão: CSOSN_SERVER ou\n"
               "                          127.0.0.1:8211)\n"
               "  --token-file ARQUIVO    lê deste arquivo o token de acesso ao servidor\n"
               "                          (padrão: CSOSN_SERVER_TOKEN ou nenhum)\n"
               "  --tls                   fala HTTPS com o servidor (padrão: CSOSN_SERVER_TLS=1,\n"
               "                          senão HTTP)\n"
               "  --ca ARQUIVO            certificado da autoridade que assina o do servidor;\n"
               "                          implica --tls (padrão: CSOSN_SERVER_CA, senão os\n"
               "                          certificados do sistema)\n"
               "  --open TELA             tela aberta ao iniciar: CSOSN (pode repetir;\n"
               "                          padrão: nenhuma)\n"
               "  --product-mask MASCARA  máscara do código de produto (padrão: %2)\n"
               "  --package ARQUIVO       o pacote a carregar (padrão: libcsosn.so ao lado do\n"
               "                          programa, em ../lib ou em %3)\n"
               "  --allow-writable-db     para desenvolvimento: aceita um login do PostgreSQL\n"
               "                          que pode alterar tabelas (padrão: recusa; o\n"
               "                          csosn-host só lê, as alterações passam pelo servidor)\n"
               "  --version               mostra a versão e termina\n"
               "  --help, -h              mostra esta ajuda e termina\n"
               "\n"
               "Configurações: as linhas NOME = VALOR (os nomes das opções sem os traços:\n"
               "db, server, token-file, tls, ca, open, package, product-mask) de %4\n"
               "(para todos os usuários) e depois de %5; depois as variáveis\n"
               "CSOSN_HOST_DB, CSOSN_HOST_SERVER, CSOSN_HOST_TOKEN_FILE, CSOSN_HOST_TLS, "
               "CSOSN_HOST_CA,\n"
               "CSOSN_HOST_OPEN, CSOSN_HOST_PACKAGE, CSOSN_HOST_PRODUCT_MASK; a linha de comando "
               "vale\n"
               "sobre todas. Sem banco em nenhuma delas vale o de demonstração, se existir.\n"
               "\n"
               "Variáveis de ambiente:\n"
               "  CSOSN_SERVER            o servidor de aplicação, HOST:PORTA[,HOST:PORTA...]\n"
               "  CSOSN_SERVER_TOKEN      o token de acesso ao servidor\n"
               "  CSOSN_SERVER_TLS        1: HTTPS\n"
               "  CSOSN_SERVER_CA         certificado da autoridade do servidor\n"
               "  PGPASSWORD, PGPASSFILE  a senha do PostgreSQL de --db (também ~/.pgpass)\n"
               "  XDG_DATA_HOME           onde fica o banco de demonstração padrão\n"
               "  QT_QPA_PLATFORM, DISPLAY, WAYLAND_DISPLAY  a tela em que a janela aparece\n"
               "\n"
               "O programa registra na saída de erros onde se conectou e as chamadas que\n"
               "falharam.\n")
        .arg(defaultDatabase(), HostConfig::defaultProductMask(),
             QStringLiteral(HOST_PACKAGE_DIR_FROM_PROGRAM), systemSettingsFile(),
             userSettingsFile());
}

HostOptions HostOptions::parse(const QStringList& args) {
    HostOptions options;
    // Preset so that the result has a database even when none is given; databaseGiven tells the
    // two cases apart for load().
    options.database = defaultDatabase();
    bool& databaseGiven = options.databaseGiven;
    // value() also moves i forward, past an argument it has consumed as a value.
    for (qsizetype i = 1; i < args.size(); ++i) {
        const QString& arg = args[i];
        if (!arg.startsWith(u'-') || arg == u"-" || arg == u"--")
            bad(QStringLiteral("Argumento não reconhecido: %1").arg(arg));
        // --name=value or --name value; Qt's options may have one dash.
        QString name = arg.mid(arg.startsWith(u"--") ? 2 : 1);
        QString inlineValue;
        bool hasInlineValue = false;
        if (const qsizetype equals = name.indexOf(u'='); equals >= 0) {
            inlineValue = name.mid(equals + 1);
            name.truncate(equals);
            hasInlineValue = true;
        }
        // Without an inline value this consumes the next argument, whatever it begins with, so a
        // branch must call it just once per option.
        auto value = [&]() -> QString {
            if (hasInlineValue)
                return inlineValue;
            if (i + 1 >= args.size())
                bad(QStringLiteral("Falta o valor de --%1.").arg(name));
            return args[++i];
        };
        // Refuses --tls=1 for options that are simple switches.
        auto noValue = [&] {
            if (hasInlineValue)
                bad(QStringLiteral("A opção --%1 não leva valor.").arg(name));
        };

        bool qtTakesValue = false;
        if (name == u"help" || name == u"h") {
            // Parsing goes on, so a bad argument after --help still raises instead of showing the
            // help alone.
            options.helpRequested = true;
        } else if (name == u"version") {
            options.versionRequested = true;
        } else if (name == u"db") {
            options.database = value();
            databaseGiven = true;
        } else if (name == u"server") {
            const QString address = value().trimmed();
            if (!ParseServerAddressList(address, &options.servers))
                bad(QStringLiteral("Endereço do servidor inválido: \"%1\" (use HOST:PORTA ou "
                                   "HOST:PORTA,HOST:PORTA,...).")
                        .arg(address));
        } else if (name == u"token-file") {
            options.tokenFile = value();
            // An empty path would later read as "no token file given" and the host would run
            // without the token that was asked for.
            if (options.tokenFile.isEmpty())
                bad(QStringLiteral("--token-file espera o caminho de um arquivo."));
        } else if (name == u"tls") {
            noValue();
            options.tls = true;
        } else if (name == u"ca") {
            options.caFile = value();
            if (options.caFile.isEmpty())
                bad(QStringLiteral("--ca espera o caminho de um arquivo."));
            // configure() hands caFile over only when tls is set; without this line a certificate
            // given alone would have no effect.
            options.tls = true;
        } else if (name == u"open") {
            // Adds to the list, so a screen from a settings file opens as well as one from the
            // command line. " csosn " becomes CSOSN.
            options.openScreens << value().trimmed().toUpper();
        } else if (name == u"product-mask") {
            // Taken untrimmed, because a trailing space can belong to the mask.
            options.productMask = value();
        } else if (name == u"package") {
            options.packagePath = value();
        } else if (name == u"allow-writable-db") {
            noValue();
            options.allowWritableDb = true;
        } else if (isQtOption(name, &qtTakesValue)) {
            // For "-platform offscreen" the value is read and thrown away, or the next turn would
            // refuse "offscreen" as a stray argument. With "-platform=offscreen" there is nothing
            // to skip.
            if (qtTakesValue && !hasInlineValue)
                value();  // Qt reads it from the original arguments
        } else {
            bad(QStringLiteral("Opção desconhecida: %1").arg(arg));
        }
    }
    // Checked after the loop, so only the value that won counts: an empty db in a file does no
    // harm when the command line names one. Blanks alone count as empty.
    if (databaseGiven && options.database.trimmed().isEmpty())
        bad(QStringLiteral("--db espera o endereço de um banco de dados."));
    return options;
}
