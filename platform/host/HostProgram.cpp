#include "HostProgram.h"

#include "DialogService.h"
#include "Exception.h"
#include "HostApplication.h"
#include "HostConfig.h"
#include "HostDatabaseAccess.h"
#include "HostMainWindow.h"
#include "HostOptions.h"
#include "ServerAddress.h"
#include "TApplication.h"
#include "TNetConnection.h"
#include "TWindowMemory.h"
#include "TdtmDBGeral.h"

#include "LogLine.h"

#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>
#include <QScopeGuard>
#include <QSettings>
#include <cstdio>

namespace {

QByteArray readTokenFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw Exception(QStringLiteral("Não foi possível ler o arquivo do token %1: %2")
                            .arg(path, file.errorString()));
    const QByteArray token = file.read(64 * 1024).trimmed();
    if (token.isEmpty())
        throw Exception(QStringLiteral("O arquivo do token %1 está vazio.").arg(path));
    return token;
}

}  // namespace

void HostProgram::configure(const HostOptions& options) {
    if (!options.servers.isEmpty())
        SetServerAddresses(options.servers);
    if (!options.tokenFile.isEmpty())
        SetServerToken(readTokenFile(options.tokenFile));
    if (options.tls)
        SetServerTls(true, options.caFile);
    if (!options.productMask.isEmpty())
        HostConfig::instance().setProductMask(options.productMask);
    if (options.database.isEmpty())
        throw Exception(
            QStringLiteral(
                "Nenhum banco de dados configurado para o csosn-host.\n\nO administrador define, "
                "em "
                "%1 (para todos os usuários) ou em %2:\n"
                "  db = postgresql://usuario@servidor:5432/banco   (ou sqlite:CAMINHO nesta "
                "máquina)\n"
                "  server = servidor:8211   (o servidor de aplicação)\n"
                "ou passa --db e --server na linha de comando.")
                .arg(HostOptions::systemSettingsFile(), HostOptions::userSettingsFile()));
    dtmDBGeral().Open(options.database);
    // The host reads; a login that can write is refused unless development asks for it.
    if (!options.allowWritableDb) {
        try {
            HostDatabaseAccess::requireReadOnly();
        } catch (...) {
            dtmDBGeral().Close();
            throw;
        }
    }
}

void HostProgram::openScreens(HostMainWindow& window, const QStringList& screens) {
    for (const QString& screen : screens) window.OpenScreenFromMenu(screen);
}

void HostProgram::shutdown(HostMainWindow& window) {
    window.CloseScreens();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    window.ReleasePackages();
    // The session's token is no use to anyone once the host ends.
    TNetConnection().LogOut();
}

void HostProgram::logIn() {
    // A server with users asks for the login now, before any screen opens. A server that cannot
    // be reached is left to the screens, which report it when they connect.
    TNetConnection probe;
    probe.SetHost(WebURL());
    probe.SetPort(WebPort());
    QString failure;
    if (!probe.EnsureSession(&failure) && !failure.isEmpty())
        LogLine::write(QStringLiteral("servidor de aplicação %1:%2 sem sessão: %3")
                           .arg(WebURL())
                           .arg(WebPort())
                           .arg(failure));
}

int HostProgram::run(int& argc, char** argv) {
    // The command line is read before the application object exists, which needs a display.
    HostOptions options;
    try {
        QStringList arguments;
        for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
        options = HostOptions::load(arguments, HostOptions::Sources::standard());
    } catch (const Exception& error) {
        std::fprintf(stderr, "csosn-host: %s\n\n%s", error.what(),
                     HostOptions::usage().toUtf8().constData());
        return 2;
    }
    if (options.helpRequested) {
        std::fputs(HostOptions::usage().toUtf8().constData(), stdout);
        return 0;
    }
    if (options.versionRequested) {
        std::fputs(HostOptions::version().toUtf8().constData(), stdout);
        return 0;
    }

    HostApplication app(argc, argv);
    // Windows and screens come back as the clerk left them (~/.config/csosn/csosn-host.conf).
    TWindowMemory::SetStore(std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope,
                                                        QStringLiteral("csosn"),
                                                        QStringLiteral("csosn-host")));
    const auto forgetStore = qScopeGuard([] { TWindowMemory::SetStore(nullptr); });
    try {
        configure(options);
    } catch (const Exception& error) {
        // The host ends instead of opening screens that cannot work; the clerk sees why in a
        // box wherever there is a display to show it on.
        std::fprintf(stderr, "csosn-host: %s\n", error.what());
        const QString platform = QGuiApplication::platformName();
        if (platform != QLatin1String("offscreen") && platform != QLatin1String("minimal"))
            Dialogs().errorBox(error.message());
        return 2;
    }
    LogLine::write(
        QStringLiteral("csosn-host %1: banco %2, servidor %3 %4%5")
            .arg(HostOptions::version().trimmed().section(u' ', 1),
                 dtmDBGeral().IsOpen() ? dtmDBGeral().adcGeral() : QStringLiteral("(não aberto)"),
                 ServerUsesTls() ? QStringLiteral("https") : QStringLiteral("http"),
                 ServerAddresses().join(u','),
                 ServerToken().isEmpty() ? QString() : QStringLiteral(", com token")));
    int code = 0;
    {
        HostMainWindow window(options.packagePath);
        const QString database =
            dtmDBGeral().IsOpen() ? dtmDBGeral().adcGeral() : QStringLiteral("(não aberto)");
        window.ShowWhere(database, QStringLiteral("%1:%2").arg(WebURL()).arg(WebPort()));
        // With several servers, the one the connections work with, not the first listed.
        TNetConnection::OnServerInUse = [&window, database](const QString& server,
                                                            const QString& version) {
            window.ShowWhere(database, server, version);
        };
        const auto forgetWindow = qScopeGuard([] { TNetConnection::OnServerInUse = nullptr; });
        window.ShowFitted();
        logIn();
        openScreens(window, options.openScreens);
        code = app.exec();
        shutdown(window);
    }
    dtmDBGeral().Close();
    return code;
}
