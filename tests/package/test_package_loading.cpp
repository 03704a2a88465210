// The CSOSN package as the host uses it: loaded at run time, IniProc found by its plain name
// and called, the module values exported and reset on load. This program does not link the
// package, so what it sees is what a host sees.
#include "CommonRoutines.h"
#include "Exception.h"
#include "PackageLoader.h"
#include "ScriptedDialogService.h"
#include "ServerAddress.h"
#include "SqliteFile.h"
#include "TApplication.h"
#include "TDataDictionary.h"
#include "TLocalCache.h"
#include "TScreenCatalog.h"
#include "TdtmDBGeral.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QLibrary>
#include <QPointer>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QWidget>

namespace {

// The screen as the host's menu opens it: the entry the package registered as it loaded.
void openScreen() {
    const TScreenEntry* screen = TScreenCatalog::instance().Find(QStringLiteral("CSOSN"));
    ASSERT_NE(screen, nullptr);
    screen->open();
}

QWidget* screenWindow() {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->objectName() == QLatin1String("frmCSOSN") && widget->isVisible())
            return widget;
    return nullptr;
}

// Runs statements on the shared database file through a connection of its own: the host's
// module reads only.
void writeDatabase(const QTemporaryDir& dir, const QStringList& statements) {
    execOnSqliteFile(dir.filePath(QStringLiteral("geral.db")), statements);
}

// A shared database made of the given statements, opened through dtmDBGeral.
void openDatabase(const QTemporaryDir& dir, const QStringList& statements) {
    writeDatabase(dir, statements);
    dtmDBGeral().Open(QStringLiteral("sqlite:") + dir.filePath(QStringLiteral("geral.db")));
}

}  // namespace

// Once loaded the package offers its menu entry, the cache of the CSOSN codes in use and the
// titles of its columns.
TEST(CsosnPackage, RegistersItsScreenCacheAndColumnsWhileLoaded) {
    const QString cache = QStringLiteral("CODFISCOPERSN");
    QTemporaryDir dir;
    openDatabase(dir, {QStringLiteral("CREATE TABLE INCIDCSOSN (NRINCIDCSOSN INTEGER PRIMARY KEY, "
                                      "CDFISCOPERSN VARCHAR(3))"),
                       QStringLiteral("INSERT INTO INCIDCSOSN VALUES (1, '102'), (2, '101'), "
                                      "(3, '102'), (4, '500'), (5, NULL)")});
    ASSERT_TRUE(dtmDBGeral().IsOpen());
    EXPECT_EQ(TScreenCatalog::instance().Find(QStringLiteral("CSOSN")), nullptr);

    PackageLoader loader(QStringLiteral("csosn"), {}, QStringLiteral(CSOSN_PACKAGE_FILE));
    loader.Load();
    const TScreenEntry* entry = TScreenCatalog::instance().Find(QStringLiteral("csosn"));
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->menu, QStringLiteral("&Fiscal"));
    EXPECT_EQ(entry->caption, QStringLiteral("Código de Situação do Simples Nacional"));
    EXPECT_EQ(entry->objectName, QStringLiteral("mnuCSOSN"));
    // The columns of a list of assignments are titled and shown as the screen's record set
    // shows them: the grid's columns visible, keys and raw codes hidden.
    struct Column {
        const char* name;
        const char* title;
        bool visible;
    };
    const Column columns[] = {
        {"CDINSCESTA", "Insc. Estadual", true},      {"GRUPOFISC", "Grupo Fiscal", true},
        {"IDINTEREST", "Oper. Interestadual", true}, {"CDGRUPOFISC", "Grupo Fiscal", false},
        {"DSGRUPOFISC", "DSGRUPOFISC", false},       {"NRINCIDCSOSN", "NRINCIDCSOSN", false},
    };
    for (const Column& c : columns) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TDataDictionary::instance().Title(QString::fromLatin1(c.name)),
                  QString::fromUtf8(c.title));
        EXPECT_EQ(TDataDictionary::instance().Visible(QString::fromLatin1(c.name)), c.visible);
    }

    AtualizaLocalCache({cache});
    EXPECT_EQ(TLocalCache::instance().Values(cache), (QStringList{"101", "102", "500"}));

    // Without the assignments' table the refresh fails clearly and keeps the old values.
    writeDatabase(dir, {QStringLiteral("DROP TABLE INCIDCSOSN")});
    try {
        AtualizaLocalCache({cache});
        ADD_FAILURE() << "no error";
    } catch (const Exception& error) {
        EXPECT_TRUE(error.message().startsWith(
            QStringLiteral("Não foi possível atualizar o cache local CODFISCOPERSN")))
            << error.message().toStdString();
    }
    EXPECT_EQ(TLocalCache::instance().Values(cache).size(), 3);

    loader.Unload();
    dtmDBGeral().Close();
}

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

    openScreen();
    QPointer<QWidget> window = screenWindow();
    ASSERT_TRUE(window);
    EXPECT_TRUE(*created);
    EXPECT_EQ(dialogs.errors().size(), 1);  // the server is down: reported, the screen opens

    openScreen();
    EXPECT_EQ(screenWindow(), window.data());
    EXPECT_EQ(dialogs.errors().size(), 1);  // no second creation, no second connection

    window->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(window.isNull());
    EXPECT_FALSE(*created);
    // Texts held when the package goes are emptied while they still exist (the sanitizer build
    // reports a use after free otherwise).
    *reinterpret_cast<QString*>(package.resolve("stProduto")) = QString(12, u'7');
    *reinterpret_cast<QString*>(package.resolve("stGrupoFis")) = QString(3, u'2');
    package.unload();
    loader.Unload();
}
