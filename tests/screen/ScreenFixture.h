#pragma once

#include "CommonLibrary.h"
#include "ScreenComponents.h"
#include "ScriptedDialogService.h"
#include "ServerProcess.h"
#include "TApplication.h"
#include "TDBText.h"
#include "TFocusManager.h"
#include "TestStore.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>

#include <gtest/gtest.h>
#include <QString>
#include <QTemporaryDir>
#include <memory>

class QWidget;
class TButtonFlat;
class TEdit;
class TfrmCSOSN;

// A CSOSN screen on a real stack: a fresh SQLite database copied from a small seed of
// reference data and assignments (or, for a fixture whose onPostgres() says so, a PostgreSQL
// database of its own holding the same seed; skipped when the run has no PostgreSQL), a
// csosn-server process on an ephemeral loopback port serving it, the host's shared database module
// opened on the same file, the scripted dialog service, and the screen opened through IniProc.
// Helpers act as a user does.
class ScreenFixture : public ::testing::Test {
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;
    void TearDown() override;
    // Runs after the server and the dialog service are up, before the screen opens.
    virtual void beforeScreen() {}
    // The store the test runs on: SQLite unless this says PostgreSQL.
    virtual bool onPostgres() const { return false; }
    // Options of csosn-server beyond the store and the address (set before SetUp starts it).
    QStringList serverOptions;

    // The user moves the focus to a control (Tab or mouse), typing text into it when given.
    void focus(QWidget* control);
    void typeInto(TEdit* edit, const QString& text);
    // The user clicks a toolbar or lookup button.
    void click(TButtonFlat* button);
    // Fills the header and leaves it for the grid: the load of a filter.
    void loadFilter(const QString& company, const QString& registration, bool exit,
                    const QString& operationType);

    // A SQL statement straight on the store (to look at it or change it behind the screen).
    QString scalar(const QString& sql) const;
    void exec(const QString& sql) const;
    int assignmentCount() const;

    // Stops the server (a server that is down); startServer brings it back on a new port, or
    // on the given one (the address the screen already uses). Until then the port stays bound
    // without listening, so connecting to it is refused and no other test's server can take it.
    void stopServer();
    void startServer(int port = 0);
    int serverPort() const { return port_; }

    TfrmCSOSN* form = nullptr;
    std::unique_ptr<ScriptedDialogService> dialogs;
    QString dbPath;

private:
    QTemporaryDir dir_;
    std::unique_ptr<TestStore> pgStore_;  // the PostgreSQL database of a test on that engine
    QString storeUrl_;                    // the store's address for the server and the host
    std::unique_ptr<ServerProcess> server_;
    int port_ = 0;
    int heldPort_ = -1;  // socket that keeps a stopped server's port, or -1
    void releaseHeldPort();
};

// The screen with the list most tests work on loaded: company 01, registration IE01, entry,
// operation 01 (three assignments), the dialogs of the load forgotten.
class LoadedScreenFixture : public ScreenFixture {
protected:
    void SetUp() override;
    // Leaves the header with that filter and checks that its three records are in.
    void loadAssignments();
    // A field of the current record, as stored.
    QString field(const char* name) const;
    // A field of every record as the grid shows it, in the record set's order.
    QStringList column(const char* name) const;
};
