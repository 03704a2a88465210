#include "HostProgram.h"

#include "Exception.h"
#include "HostApplication.h"
#include "HostConfig.h"
#include "HostMainWindow.h"
#include "HostOptions.h"
#include "ServerAddress.h"
#include "TApplication.h"
#include "TdtmDBGeral.h"

#include <QCoreApplication>
#include <cstdio>

void HostProgram::configure(const HostOptions& options) {
    if (!options.serverHost.isEmpty())
        SetServerAddress(options.serverHost, options.serverPort);
    if (!options.productMask.isEmpty())
        HostConfig::instance().setProductMask(options.productMask);
    try {
        dtmDBGeral().Open(options.database);
    } catch (...) {
        TApplication::HandleException(std::current_exception());
    }
}

void HostProgram::openScreens(HostMainWindow& window, const QStringList& screens) {
    for (const QString& screen : screens) window.OpenScreenFromMenu(screen);
}

void HostProgram::shutdown(HostMainWindow& window) {
    window.CloseScreens();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    window.ReleasePackages();
}

int HostProgram::run(int& argc, char** argv) {
    HostApplication app(argc, argv);

    HostOptions options;
    try {
        options = HostOptions::parse(QCoreApplication::arguments());
    } catch (const Exception& error) {
        std::fprintf(stderr, "%s\n\n%s", error.what(), HostOptions::usage().toUtf8().constData());
        return 2;
    }
    if (options.helpRequested) {
        std::fputs(HostOptions::usage().toUtf8().constData(), stdout);
        return 0;
    }

    configure(options);
    int code = 0;
    {
        HostMainWindow window(options.packagePath);
        window.ShowWhere(
            dtmDBGeral().IsOpen() ? dtmDBGeral().adcGeral() : QStringLiteral("(não aberto)"),
            QStringLiteral("%1:%2").arg(WebURL()).arg(WebPort()));
        window.show();
        openScreens(window, options.openScreens);
        code = app.exec();
        shutdown(window);
    }
    dtmDBGeral().Close();
    return code;
}
