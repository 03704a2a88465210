// The clerk's wait from leaving the header until the assignments are painted in the grid: the
// real screen (opened through IniProc, the host's database module for the header's checks, a
// real csosn-server process on the same SQLite file), against a two-tier program on the same
// file: QSqlQueryModel over the same SELECT shown in a QTableView. For each, the time to the
// first rows painted and to all rows loaded and painted. The screen's first rows are the end of
// the first paint of its grid that shows rows (during the call, while the answer arrives, or
// after the load); all rows are in once the load has returned and the grid is painted again.
// Rounds alternate the two programs; figures are medians and targets are medians of the
// rounds' ratios.
//
//   QT_QPA_PLATFORM=offscreen bench_screen_load [--rows 1000,100000,1000000] [--rounds N]
#include "BenchDatabase.h"
#include "CsosnPackage.h"
#include "CsosnReader.h"
#include "ModuleValues.h"
#include "ScriptedDialogService.h"
#include "ServerAddress.h"
#include "ServerProcess.h"
#include "Store.h"
#include "TApplication.h"
#include "TClientDataSet.h"
#include "TComboBox.h"
#include "TDBSortGrid.h"
#include "TEdit.h"
#include "TFocusManager.h"
#include "TdtmDBGeral.h"
#include "TfrmCSOSN.h"

#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlQueryModel>
#include <QStringList>
#include <QTableView>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

[[noreturn]] void die(const QString& what) {
    std::fprintf(stderr, "%s\n", what.toUtf8().constData());
    std::exit(1);
}

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

struct Times {
    double firstRows = 0;
    double allRows = 0;
};

// Notes when the first paint of a grid that shows rows has ended: the paint is delivered from
// here, inside the window system's paint of the viewport, and timed when it returns.
class FirstRowsPainted : public QObject {
public:
    explicit FirstRowsPainted(TDBSortGrid* grid) : grid_(grid) {}
    Clock::time_point start;
    double ms = -1;

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Paint || ms >= 0 || inside_ || grid_->model()->rowCount() == 0)
            return false;
        inside_ = true;
        QCoreApplication::sendEvent(watched, event);
        inside_ = false;
        ms = msSince(start);
        return true;
    }

private:
    TDBSortGrid* grid_;
    bool inside_ = false;
};

// The screen: header filled once; each run enters the header (the grid empties) and leaves it
// for the grid, which validates the header, calls GetCSOSN and loads the answer.
class Screen {
public:
    Screen(const QString& path, ServerProcess& server) {
        SetServerAddress(server.host(), server.port());
        dtmDBGeral().Open(QStringLiteral("sqlite:") + path);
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
    ~Screen() {
        form_->Close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        dtmDBGeral().Close();
    }

    Times run() {
        focus(form_->edtCdEmpresa);
        QApplication::processEvents();
        QWidget* viewport = form_->dbgSitTrib->viewport();
        FirstRowsPainted probe(form_->dbgSitTrib);
        viewport->installEventFilter(&probe);
        probe.start = Clock::now();
        focus(form_->dbgSitTrib);  // leaving the header loads the filter
        viewport->repaint();
        Times t;
        t.allRows = msSince(probe.start);
        viewport->removeEventFilter(&probe);
        t.firstRows = probe.ms >= 0 ? probe.ms : t.allRows;
        if (!dialogs_.failures().isEmpty())
            die(dialogs_.failures().join(u'\n'));
        return t;
    }
    int rows() const { return form_->cdsCSOSN->RecordCount(); }

private:
    void focus(QWidget* control) { form_->FocusManager().userMoveTo(control); }
    void type(TEdit* edit, const QString& text) {
        focus(edit);
        TApplication::dispatch([&] {
            edit->Clear();
            edit->selectAll();
            edit->TypeText(text);
        });
    }

    ScriptedDialogService dialogs_;
    TfrmCSOSN* form_ = nullptr;
};

// The two-tier program: the same SELECT through Qt SQL into a QSqlQueryModel, shown by a
// QTableView, which fetches the rows it shows first and the rest on demand.
class TwoTier {
public:
    explicit TwoTier(const QString& path) {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), kName);
        db.setDatabaseName(path);
        if (!db.open())
            die(db.lastError().text());
        view_.resize(1000, 700);
        view_.verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
        view_.setModel(&model_);
        view_.show();
    }
    ~TwoTier() {
        view_.setModel(nullptr);
        model_.clear();
        QSqlDatabase::database(kName, false).close();
        QSqlDatabase::removeDatabase(kName);
    }

    Times run() {
        model_.clear();
        QApplication::processEvents();
        const auto start = Clock::now();
        QSqlQuery query(QSqlDatabase::database(kName));
        query.prepare(CsosnReader::selectSql());
        for (const char* v : {"01", "T", "T", "S", "S", "01"})
            query.addBindValue(QString::fromLatin1(v));
        if (!query.exec())
            die(query.lastError().text());
        model_.setQuery(std::move(query));
        view_.viewport()->repaint();
        Times t;
        t.firstRows = msSince(start);
        while (model_.canFetchMore()) model_.fetchMore();
        view_.viewport()->repaint();
        t.allRows = msSince(start);
        return t;
    }
    int rows() const { return model_.rowCount(); }

private:
    static inline const QString kName = QStringLiteral("two-tier");
    QSqlQueryModel model_;
    QTableView view_;
};

void measure(int rows, int rounds) {
    std::printf("%d assignments: preparing...\n", rows);
    std::fflush(stdout);
    BenchDatabase bench(QString(), (rows + 19) / 20);
    bench.fillAssignments(rows);
    bench.store().execDirect(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
    bench.store().closeThreadConnection();
    const QString path = bench.parsed().path();
    ServerProcess server({QStringLiteral("--db"), bench.url(), QStringLiteral("--quiet")});

    Screen screen(path, server);
    TwoTier twoTier(path);
    screen.run();  // warm both: caches, the server's connection
    twoTier.run();
    std::vector<double> sFirst, sAll, tFirst, tAll, rFirst, rAll;
    for (int i = 0; i < rounds; ++i) {
        const Times s = screen.run();
        const Times t = twoTier.run();
        sFirst.push_back(s.firstRows);
        sAll.push_back(s.allRows);
        tFirst.push_back(t.firstRows);
        tAll.push_back(t.allRows);
        rFirst.push_back(s.firstRows / t.firstRows);
        rAll.push_back(s.allRows / t.allRows);
    }
    if (screen.rows() != twoTier.rows())
        die(QStringLiteral("the screen holds %1 rows, the two-tier program %2")
                .arg(screen.rows())
                .arg(twoTier.rows()));
    std::printf("%d rows on screen, %d rounds (medians):\n", screen.rows(), rounds);
    std::printf("  screen:   first rows %9.1f ms, all rows %9.1f ms\n", median(sFirst),
                median(sAll));
    std::printf("  two-tier: first rows %9.1f ms, all rows %9.1f ms\n", median(tFirst),
                median(tAll));
    const int k = rows / 1000;
    const double first = median(rFirst), all = median(rAll);
    // First rows: at most the two-tier program's time for a small answer, twice it for a
    // large one; all rows: 0.8 of it at every size.
    const double firstGoal = rows <= 1000 ? 1.0 : 2.0;
    std::printf("target screen_first_rows_%dk: %.2fx two-tier (goal <= %.2fx) %s\n", k, first,
                firstGoal, first <= firstGoal ? "met" : "MISSED");
    std::printf("target screen_all_rows_%dk: %.2fx two-tier (goal <= 0.80x) %s\n", k, all,
                all <= 0.8 ? "met" : "MISSED");
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QStringList sizes{QStringLiteral("1000"), QStringLiteral("100000"), QStringLiteral("1000000")};
    int rounds = 5;
    for (int i = 1; i + 1 < argc; i += 2) {
        const QString option = QString::fromLocal8Bit(argv[i]);
        const QString value = QString::fromLocal8Bit(argv[i + 1]);
        if (option == u"--rows")
            sizes = value.split(u',', Qt::SkipEmptyParts);
        else if (option == u"--rounds")
            rounds = std::max(1, value.toInt());
    }
    for (const QString& size : sizes) measure(std::max(1, size.toInt()), rounds);
    return 0;
}
