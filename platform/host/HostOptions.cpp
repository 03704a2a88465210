#include "HostOptions.h"

#include "Exception.h"
#include "ServerAddress.h"

#include <QCommandLineParser>
#include <QDir>
#include <QStandardPaths>

namespace {

QCommandLineOption dbOption() {
    return {QStringLiteral("db"),
            QStringLiteral("Banco de dados: sqlite:CAMINHO ou postgresql://..."),
            QStringLiteral("endereço")};
}
QCommandLineOption serverOption() {
    return {QStringLiteral("server"), QStringLiteral("Servidor de aplicação: HOST:PORTA"),
            QStringLiteral("host:porta")};
}
QCommandLineOption openOption() {
    return {QStringLiteral("open"), QStringLiteral("Tela aberta ao iniciar (CSOSN)"),
            QStringLiteral("tela")};
}
QCommandLineOption maskOption() {
    return {QStringLiteral("product-mask"), QStringLiteral("Máscara do código de produto"),
            QStringLiteral("máscara")};
}
QCommandLineOption packageOption() {
    return {QStringLiteral("package"), QStringLiteral("Arquivo do pacote a carregar"),
            QStringLiteral("arquivo")};
}

void setUp(QCommandLineParser& parser) {
    parser.setApplicationDescription(QStringLiteral("Aplicação hospedeira das telas CSOSN"));
    parser.addHelpOption();
    parser.addOption(dbOption());
    parser.addOption(serverOption());
    parser.addOption(openOption());
    parser.addOption(maskOption());
    parser.addOption(packageOption());
}

}  // namespace

QString HostOptions::defaultDatabase() {
    const QString dataDir = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return QStringLiteral("sqlite:") +
           QDir(dataDir).absoluteFilePath(QStringLiteral("csosn/demo.db"));
}

QString HostOptions::usage() {
    QCommandLineParser parser;
    setUp(parser);
    return parser.helpText();
}

HostOptions HostOptions::parse(const QStringList& args) {
    QCommandLineParser parser;
    setUp(parser);
    if (!parser.parse(args))
        throw Exception(parser.errorText());
    if (!parser.positionalArguments().isEmpty())
        throw Exception(QStringLiteral("Argumento não reconhecido: %1")
                            .arg(parser.positionalArguments().first()));

    HostOptions options;
    options.helpRequested = parser.isSet(QStringLiteral("help"));
    options.database =
        parser.isSet(QStringLiteral("db")) ? parser.value(QStringLiteral("db")) : defaultDatabase();

    if (parser.isSet(QStringLiteral("server"))) {
        const QString address = parser.value(QStringLiteral("server")).trimmed();
        if (!ParseServerAddress(address, &options.serverHost, &options.serverPort))
            throw Exception(
                QStringLiteral("Endereço do servidor inválido: \"%1\" (use HOST:PORTA).")
                    .arg(address));
    }

    for (const QString& screen : parser.values(QStringLiteral("open"))) {
        options.openScreens << screen.trimmed().toUpper();
    }

    if (parser.isSet(QStringLiteral("product-mask")))
        options.productMask = parser.value(QStringLiteral("product-mask"));
    options.packagePath = parser.value(QStringLiteral("package"));
    return options;
}
