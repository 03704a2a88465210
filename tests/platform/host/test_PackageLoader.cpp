/*
 * Loads small test libraries through PackageLoader and checks what it finds, what it refuses and
 * with which words. Opening a screen does not go through the loader: the package registers its
 * screen in TScreenCatalog while it loads, and openTestScreen calls the routine stored there. The
 * package's call counter and failure text live in the library and are reached by symbol name.
 */
#include "MessageOf.h"
#include "PackageLoader.h"
#include "TScreenCatalog.h"

#include <gtest/gtest.h>
#include <QFileInfo>
#include <QLibrary>
#include <QTemporaryFile>

namespace {

// The test package's own counters, read through a handle of their own.
int packageCalls() {
    // Resolving loads the library if need be, and a QLibrary that goes out of scope does not
    // unload it, so the counter lasts between reads. A missing symbol gives -1, which cannot be
    // mistaken for a count.
    QLibrary library(QStringLiteral(TEST_PACKAGE));
    auto calls = reinterpret_cast<int (*)()>(library.resolve("TestPackageCalls"));
    return calls ? calls() : -1;
}

// The package keeps the pointer, not a copy, so the text must outlive the next IniProc call, as a
// string literal does. Null switches the failure off; until then each opening throws.
void packageFailWith(const char* message) {
    QLibrary library(QStringLiteral(TEST_PACKAGE));
    auto fail = reinterpret_cast<void (*)(const char*)>(library.resolve("TestPackageFailWith"));
    ASSERT_NE(fail, nullptr);
    fail(message);
}

}  // namespace

// The screen that a package registers as it loads, opened the way the host's menu does.
void openTestScreen() {
    const TScreenEntry* screen = TScreenCatalog::instance().Find(QStringLiteral("teste"));
    if (!screen)
        throw Exception(QStringLiteral("(the test package registered no screen)"));
    screen->open();
}

TEST(PackageLoader, LoadsThePackageOnceAndItsScreenCallsIniProcEachTime) {
    const QFileInfo file(QStringLiteral(TEST_PACKAGE));
    // Found by base name in a search folder, the way the host finds libcsosn.
    PackageLoader loader(QStringLiteral("csosn_test_package"),
                         {QStringLiteral("/nonexistent"), file.absolutePath()});
    EXPECT_FALSE(loader.IsLoaded());
    // Other tests in the same process may have raised the counter, so only the difference from
    // this value counts.
    const int before = packageCalls();
    loader.Load();
    loader.Load();
    EXPECT_TRUE(loader.IsLoaded());
    EXPECT_EQ(QFileInfo(loader.FileName()).canonicalFilePath(), file.canonicalFilePath());
    EXPECT_EQ(packageCalls(), before) << "loading calls no IniProc";
    openTestScreen();
    openTestScreen();
    EXPECT_EQ(packageCalls(), before + 2);
    loader.Unload();
    EXPECT_FALSE(loader.IsLoaded());
}

TEST(PackageLoader, WhatIniProcRaisesPassesThroughUnchanged) {
    PackageLoader loader(QStringLiteral("x"), {}, QStringLiteral(TEST_PACKAGE));
    loader.Load();
    packageFailWith("Falha ao criar a tela.");
    EXPECT_EQ(messageOf(openTestScreen), QStringLiteral("Falha ao criar a tela."));
    packageFailWith(nullptr);
    EXPECT_TRUE(loader.IsLoaded());
}

TEST(PackageLoader, MissingFilesAndMissingEntryRoutinesAreClearErrors) {
    PackageLoader missing(QStringLiteral("csosn"),
                          {QStringLiteral("/nonexistent/a"), QStringLiteral("/nonexistent/b")});
    EXPECT_EQ(messageOf([&] { missing.Load(); }),
              QStringLiteral("Pacote libcsosn não encontrado (procurado em: /nonexistent/a, "
                             "/nonexistent/b)."));
    EXPECT_FALSE(missing.IsLoaded());

    PackageLoader explicitMissing(QStringLiteral("csosn"), {},
                                  QStringLiteral("/nonexistent/libx.so"));
    EXPECT_EQ(
        messageOf([&] { explicitMissing.Load(); }),
        QStringLiteral("Pacote libcsosn não encontrado (procurado em: /nonexistent/libx.so)."));

    // This library can be opened but exports no IniProc, so Load must fail and leave the loader
    // reporting it as not loaded.
    PackageLoader noEntry(QStringLiteral("x"), {}, QStringLiteral(NOENTRY_PACKAGE));
    const QString message = messageOf([&] { noEntry.Load(); });
    EXPECT_TRUE(message.endsWith(QStringLiteral("não exporta a rotina IniProc.")))
        << message.toStdString();
    EXPECT_FALSE(noEntry.IsLoaded());
}

TEST(PackageLoader, AFileThatIsNoLibraryIsRefusedWithTheLoadersReason) {
    QTemporaryFile text;
    ASSERT_TRUE(text.open());
    text.write("not a shared library\n");
    // Closing writes the buffered text to disk before the loader reads it; the file itself stays
    // until the object is destroyed.
    text.close();
    PackageLoader notALibrary(QStringLiteral("x"), {}, text.fileName());
    const QString message = messageOf([&] { notALibrary.Load(); });
    // Only the start is compared, because the reason after it comes from the system's loader.
    EXPECT_TRUE(message.startsWith(QStringLiteral("Não foi possível carregar o pacote")))
        << message.toStdString();
}
