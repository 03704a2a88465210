/*
 * Drives the real screen for the benchmarks. The constructor connects it to the given server and
 * database and fills the header; each load() then moves the focus into the header and back to the
 * grid, timing the first paint with rows and the whole load. Setup and load failures end the
 * program through die(), so no figures come from a broken run.
 */
#include "BenchScreen.h"

#include "CsosnPackage.h"
#include "ModuleValues.h"
#include "ServerAddress.h"
#include "ServerProcess.h"
#include "TApplication.h"
#include "TClientDataSet.h"
#include "TComboBox.h"
#include "TDBSortGrid.h"
#include "TEdit.h"
#include "TFocusManager.h"
#include "TdtmDBGeral.h"
#include "TfrmCSOSN.h"

#include <QApplication>
#include <algorithm>
#include <cstdio>
#include <cstdlib>

double msSince(BenchClock::time_point start) {
    return std::chrono::duration<double, std::milli>(BenchClock::now() - start).count();
}

// Takes a copy, so sorting leaves the caller's order alone. With an even count the two middle
// values are averaged: {4, 1, 3, 2} sorts to 1, 2, 3, 4 and gives (2 + 3) / 2 = 2.5; an empty list
// gives 0.
double median(std::vector<double> v) {
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

void die(const QString& what) {
    std::fprintf(stderr, "%s\n", what.toUtf8().constData());
    std::exit(1);
}

namespace {

// Notes when the first paint of a grid that shows rows has ended: the paint is delivered from
// here, inside the window system's paint of the viewport, and timed when it returns.
class FirstRowsPainted : public QObject {
public:
    explicit FirstRowsPainted(TDBSortGrid* grid) : grid_(grid) {}
    BenchClock::time_point start;
    // Negative until a paint with rows has ended; load() relies on this to tell that none came.
    double ms = -1;

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Paint || ms >= 0 || inside_ || grid_->model()->rowCount() == 0)
            return false;
        // sendEvent passes through this filter again; the flag lets that nested delivery reach the
        // viewport instead of recursing.
        inside_ = true;
        QCoreApplication::sendEvent(watched, event);
        inside_ = false;
        ms = msSince(start);
        // The viewport has already handled the event, so it is stopped here; returning false would
        // paint a second time.
        return true;
    }

private:
    TDBSortGrid* grid_;
    bool inside_ = false;
};

}  // namespace

BenchScreen::BenchScreen(const QString& path, ServerProcess& server) {
    SetServerAddress(server.host(), server.port());
    dtmDBGeral().Open(QStringLiteral("sqlite:") + path);
    // Set before IniProc, so that a failure while the screen opens already ends the program.
    dialogs_.OnUnexpected = [](const QString& failure) { die(failure); };
    IniProc();
    form_ = frmCSOSN;
    if (!form_)
        die(QStringLiteral("the screen did not open"));
    form_->resize(1000, 700);
    type(form_->edtCdEmpresa, QStringLiteral("01"));
    focus(form_->cbbEntSai);
    TApplication::dispatch([&] { form_->cbbEntSai->SetItemIndex(1); });  // Saída
    type(form_->edtCdTipoOper, QStringLiteral("01"));
}

BenchScreen::~BenchScreen() {
    form_->Close();
    // Runs pending deferred deletions now, before the database module closes.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    dtmDBGeral().Close();
}

LoadTimes BenchScreen::load() {
    focus(form_->edtCdEmpresa);
    // Handles events left from entering the header before the clock starts.
    QApplication::processEvents();
    QWidget* viewport = form_->dbgSitTrib->viewport();
    FirstRowsPainted probe(form_->dbgSitTrib);
    viewport->installEventFilter(&probe);
    probe.start = BenchClock::now();
    focus(form_->dbgSitTrib);  // leaving the header loads the filter
    // repaint() paints before returning, so allRows includes the painting.
    viewport->repaint();
    LoadTimes t;
    t.allRows = msSince(probe.start);
    viewport->removeEventFilter(&probe);
    // With an empty grid no paint counts, and the total stands in.
    t.firstRows = probe.ms >= 0 ? probe.ms : t.allRows;
    if (!dialogs_.failures().isEmpty())
        die(dialogs_.failures().join(u'\n'));
    return t;
}

int BenchScreen::rows() const {
    return form_->cdsCSOSN->RecordCount();
}

void BenchScreen::focus(QWidget* control) {
    form_->FocusManager().userMoveTo(control);
}

void BenchScreen::type(TEdit* edit, const QString& text) {
    // Nothing here leaves the edit again; the next focus() call does, which for the operation type
    // is the first one in load().
    focus(edit);
    TApplication::dispatch([&] {
        edit->Clear();
        edit->selectAll();
        edit->TypeText(text);
    });
}
