#pragma once

#include "ScriptedDialogService.h"

#include <gtest/gtest.h>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

// A fresh scripted dialog service, a default host configuration and empty registries per test;
// optionally a small reference database opened as the shared database module.
class CommonFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Creates EMPRESA and PRODUTO with a few rows and opens them in dtmDBGeral: a SQLite file,
    // or with engine "postgresql" a schema of its own in the database of CSOSN_TEST_PG (the
    // test is skipped when that is not set).
    void openReferenceDatabase(const QString& engine = QStringLiteral("sqlite"));
    // Runs statements on a SQLite file through a connection of its own.
    static void execOn(const QString& path, const QStringList& statements);

    QString tempPath(const QString& name) const { return dir_.filePath(name); }

    std::unique_ptr<ScriptedDialogService> dialogs;

private:
    QTemporaryDir dir_;
    QString pgSchema_;  // dropped at the end of the test
};
