#include "HostMainWindow.h"
#include "HostProgram.h"
#include "PackageLoader.h"
#include "ProgramVersion.h"
#include "ScriptedDialogService.h"
#include "TApplication.h"
#include "TScreenCatalog.h"

#include <gtest/gtest.h>
#include <QAction>
#include <QCoreApplication>
#include <QLabel>
#include <QLibrary>
#include <QMdiArea>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QWindow>

namespace {

template <class R, class... A>
R callPackage(const char* symbol, A... args) {
    QLibrary library(QStringLiteral(TEST_PACKAGE));
    auto routine = reinterpret_cast<R (*)(A...)>(library.resolve(symbol));
    if (!routine)
        throw std::runtime_error(symbol);
    return routine(args...);
}

class HostWindow : public ::testing::Test {
protected:
    void SetUp() override {
        dialogs.OnUnexpected = [](const QString& failure) {
            ADD_FAILURE() << "unexpected dialog: " << failure.toStdString();
        };
        callPackage<void>("TestPackageFailWith", static_cast<const char*>(nullptr));
    }
    QAction* screenEntry(HostMainWindow& window) {
        QMenu* menu = window.menuBar()->findChild<QMenu*>(QStringLiteral("mnuTestes"));
        return menu ? menu->findChild<QAction*>(QStringLiteral("mnuTeste")) : nullptr;
    }
    ScriptedDialogService dialogs;
};

}  // namespace

// The package registers its screen when the window loads it; its menu entry calls IniProc.
TEST_F(HostWindow, TheMenuEntryOfALoadedPackageOpensItsScreenAndItsWindowGoesBeforeTheUnload) {
    HostMainWindow window(QStringLiteral(TEST_PACKAGE));
    EXPECT_EQ(Application().MainWindow(), &window);
    EXPECT_EQ(Application().MdiArea(), window.MdiArea());
    EXPECT_EQ(window.centralWidget(), window.MdiArea());

    QAction* entry = screenEntry(window);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->text(), QStringLiteral("Tela de teste"));
    ASSERT_NE(TScreenCatalog::instance().Find(QStringLiteral("teste")), nullptr);

    const int calls = callPackage<int>("TestPackageCalls");
    entry->trigger();
    EXPECT_EQ(callPackage<int>("TestPackageCalls"), calls + 1);
    EXPECT_EQ(window.MdiArea()->subWindowList().size(), 1);
    EXPECT_EQ(callPackage<int>("TestPackageWindows"), 1);
    ASSERT_NE(window.Package(QStringLiteral("csosn_test_package")), nullptr);
    EXPECT_TRUE(window.Package(QStringLiteral("csosn_test_package"))->IsLoaded());

    HostProgram::shutdown(window);
    EXPECT_EQ(callPackage<int>("TestPackageWindows"), 0);
    EXPECT_TRUE(window.MdiArea()->subWindowList().isEmpty());
    EXPECT_EQ(window.Package(QStringLiteral("csosn_test_package")), nullptr);
    EXPECT_TRUE(dialogs.shown().isEmpty());
}

// A package that cannot be loaded is reported once and offers no entry; a screen that no
// package offers and a failing IniProc are shown in an error box, and the host runs on.
TEST_F(HostWindow, FailuresOfPackagesAndScreensAreShownInAnErrorBox) {
    {
        HostMainWindow window(QStringLiteral("/nonexistent/libcsosn.so"));
        EXPECT_EQ(dialogs.errors(),
                  QStringList{QStringLiteral("Pacote libcsosn não encontrado (procurado em: "
                                             "/nonexistent/libcsosn.so).")});
        EXPECT_EQ(window.Package(QStringLiteral("csosn")), nullptr);
        dialogs.clear();
        window.OpenScreenFromMenu(QStringLiteral("estoque"));
        EXPECT_EQ(dialogs.errors(), QStringList{QStringLiteral("Tela desconhecida: estoque")});
    }
    dialogs.clear();
    {
        HostMainWindow window(QStringLiteral(TEST_PACKAGE));
        callPackage<void>("TestPackageFailWith", "Não foi possível conectar ao servidor.");
        screenEntry(window)->trigger();
        EXPECT_EQ(dialogs.errors(),
                  QStringList{QStringLiteral("Não foi possível conectar ao servidor.")});
        EXPECT_TRUE(window.MdiArea()->subWindowList().isEmpty());
        callPackage<void>("TestPackageFailWith", static_cast<const char*>(nullptr));
        // The package stays loaded: the next choice tries again and works.
        screenEntry(window)->trigger();
        EXPECT_EQ(window.MdiArea()->subWindowList().size(), 1);
        HostProgram::shutdown(window);
    }
}

TEST_F(HostWindow, ClosingTheMainWindowClosesTheScreens) {
    HostMainWindow window(QStringLiteral(TEST_PACKAGE));
    window.show();
    HostProgram::openScreens(window, {QStringLiteral("TESTE"), QStringLiteral("teste")});
    EXPECT_EQ(callPackage<int>("TestPackageWindows"), 2);
    window.close();
    EXPECT_EQ(callPackage<int>("TestPackageWindows"), 0);
    window.ReleasePackages();
}

// The main window opens inside the screen: maximised on a screen smaller than its size (the
// offscreen screen is 800×600), at its size and centred on a larger one.
TEST_F(HostWindow, TheMainWindowOpensInsideTheAvailableScreen) {
    HostMainWindow window(QStringLiteral(TEST_PACKAGE));
    const QRect available = window.screen()->availableGeometry();
    window.ShowFitted();
    ASSERT_TRUE(window.windowHandle()->isExposed());
    if (available.width() < 1216 || available.height() < 808) {
        EXPECT_TRUE(window.isMaximized());
        EXPECT_LE(window.width(), available.width());
        EXPECT_LE(window.height(), available.height());
    } else {
        EXPECT_FALSE(window.isMaximized());
        EXPECT_EQ(window.size(), QSize(1200, 760));
        EXPECT_TRUE(available.contains(window.geometry()));
    }
}

// Where the host works stays in the status bar when the pointer passes over a menu entry or a
// tool button: their status tips come and go without taking it along.
TEST_F(HostWindow, TheStatusBarKeepsTheDatabaseAndServerThroughStatusTips) {
    HostMainWindow window(QStringLiteral(TEST_PACKAGE));
    window.ShowWhere(QStringLiteral("sqlite:/tmp/a.db"), QStringLiteral("127.0.0.1:8211"));
    window.show();
    auto shown = [&] {
        QStringList texts{window.statusBar()->currentMessage()};
        for (const QLabel* label : window.statusBar()->findChildren<QLabel*>())
            if (label->isVisible())
                texts << label->text();
        return texts.join(QLatin1Char('|'));
    };
    const QString where =
        QStringLiteral("Banco de dados: sqlite:/tmp/a.db    Servidor de aplicação: 127.0.0.1:8211");
    EXPECT_TRUE(shown().contains(where)) << shown().toStdString();
    for (const QString& tip : {QStringLiteral("Inclui um registro"), QString()}) {
        QStatusTipEvent event(tip);
        QCoreApplication::sendEvent(&window, &event);
    }
    EXPECT_TRUE(shown().contains(where)) << shown().toStdString();
    window.ReleasePackages();
}

// Ajuda › Sobre names the host's version, the packages loaded, where the host works and the
// application server's version once a connection to it works.
TEST_F(HostWindow, AboutNamesTheVersionThePackagesAndWhereTheHostWorks) {
    HostMainWindow window(QStringLiteral(TEST_PACKAGE));
    auto* about = window.findChild<QAction*>(QStringLiteral("mnuSobre"));
    ASSERT_NE(about, nullptr);
    window.ShowWhere(QStringLiteral("sqlite:/dados/csosn.db"), QStringLiteral("srv:8211"));
    about->trigger();
    window.ShowWhere(QStringLiteral("sqlite:/dados/csosn.db"), QStringLiteral("srv:8212"),
                     QStringLiteral("9.8.7"));
    about->trigger();
    ASSERT_EQ(dialogs.texts().size(), 2);
    const QString before = dialogs.texts().first(), connected = dialogs.texts().last();
    for (const QString& part : {QStringLiteral("csosn-host " CSOSN_PROGRAM_VERSION),
                                QStringLiteral("libcsosn_test_package"), QStringLiteral("srv:8211"),
                                QStringLiteral("Servidor: não conectado"), QStringLiteral("LGPL")})
        EXPECT_TRUE(before.contains(part)) << before.toStdString();
    for (const QString& part :
         {QStringLiteral("Servidor: csosn-server 9.8.7"), QStringLiteral("srv:8212")})
        EXPECT_TRUE(connected.contains(part)) << connected.toStdString();
}
