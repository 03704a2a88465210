#pragma once

#include "ProcessCpu.h"
#include "ScriptedDialogService.h"

#include <QString>
#include <chrono>
#include <vector>

class ServerProcess;
class TEdit;
class TfrmCSOSN;
class QWidget;

// What the screen benchmarks share: the real screen (opened through IniProc, the host's database
// module on the SQLite file for the header's checks, a real csosn-server process), its load, and
// the CPU of both sides.

using BenchClock = std::chrono::steady_clock;
double msSince(BenchClock::time_point start);
double median(std::vector<double> v);
[[noreturn]] void die(const QString& what);

struct LoadTimes {
    double firstRows = 0;
    double allRows = 0;
};

// The screen with the header filled once (company 01, every registration, exit, operation type
// 01); each load enters the header (the grid empties) and leaves it for the grid, which validates
// the header, calls GetCSOSN and loads the answer. Dialogs are scripted (a failure ends the
// program) unless another service is installed after construction.
class BenchScreen {
public:
    BenchScreen(const QString& path, ServerProcess& server);
    ~BenchScreen();
    BenchScreen(const BenchScreen&) = delete;
    BenchScreen& operator=(const BenchScreen&) = delete;

    // First rows: the end of the first paint of the grid that shows rows (during the call, while
    // the answer arrives, or after the load); all rows: loaded and painted.
    LoadTimes load();
    int rows() const;
    TfrmCSOSN& form() { return *form_; }
    ScriptedDialogService& dialogs() { return dialogs_; }
    void focus(QWidget* control);

private:
    void type(TEdit* edit, const QString& text);

    ScriptedDialogService dialogs_;
    TfrmCSOSN* form_ = nullptr;
};
