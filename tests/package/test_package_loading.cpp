// The CSOSN package as the host uses it: loaded at run time, IniProc found by its plain name
// and called, the module values exported and reset on load. This program does not link the
// package, so what it sees is what a host sees.
#include "PackageLoader.h"
#include "ScriptedDialogService.h"
#include "ServerAddress.h"
#include "TApplication.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QLibrary>
#include <QPointer>
#include <QWidget>

namespace {

QWidget* screenWindow() {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->objectName() == QLatin1String("frmCSOSN") && widget->isVisible())
            return widget;
    return nullptr;
}

}  // namespace

TEST(CsosnPackage, LoadedByTheHostOpensOneScreenThroughIniProc) {
    ScriptedDialogService dialogs;
    SetServerAddress(QStringLiteral("127.0.0.1"), 1);  // nothing listens there
    PackageLoader loader(QStringLiteral("csosn"), {}, QStringLiteral(CSOSN_PACKAGE_FILE));
    loader.Load();

    QLibrary package(loader.FileName());
    ASSERT_TRUE(package.load());
    auto* created = reinterpret_cast<bool*>(package.resolve("boStCriado"));
    auto* reloading = reinterpret_cast<bool*>(package.resolve("boAtualiza"));
    ASSERT_TRUE(created && reloading && package.resolve("CriaCSOSN"));
    for (const char* name :
         {"stGrupoFisOld", "stGrupoFisNew", "stGrupoFis", "stProdOld", "stProdNew", "stProduto"}) {
        auto* text = reinterpret_cast<QString*>(package.resolve(name));
        ASSERT_TRUE(text) << name;
        EXPECT_TRUE(text->isEmpty()) << name;
    }
    EXPECT_FALSE(*created);
    EXPECT_FALSE(*reloading);

    loader.CallIniProc();
    QPointer<QWidget> window = screenWindow();
    ASSERT_TRUE(window);
    EXPECT_TRUE(*created);
    EXPECT_EQ(dialogs.errors().size(), 1);  // the server is down: reported, the screen opens

    loader.CallIniProc();
    EXPECT_EQ(screenWindow(), window.data());
    EXPECT_EQ(dialogs.errors().size(), 1);  // no second creation, no second connection

    window->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(window.isNull());
    EXPECT_FALSE(*created);
    package.unload();
    loader.Unload();
}
