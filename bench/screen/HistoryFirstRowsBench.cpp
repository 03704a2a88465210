// The history of one assignment with 100,000 recorded changes on the real screen (a real
// csosn-server process on a SQLite file): from the click on "Histórico" to the end of the first
// paint of the history's list that shows rows, against the grid's first rows on 100,000
// assignments of the same database (leaving the header to the end of the grid's first paint
// that shows rows). Beside them, when the whole history is in (the call returned) and the CPU
// of both sides for the click. Rounds alternate the two; figures are medians, the target the
// median of the rounds' ratios.
//
//   QT_QPA_PLATFORM=offscreen bench_history [--rows 100000] [--rounds N]
#include "BenchDatabase.h"
#include "BenchScreen.h"
#include "QtDialogService.h"
#include "ServerProcess.h"
#include "Store.h"
#include "TClientDataSet.h"
#include "TMenuItem.h"
#include "TfrmCSOSN.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDialog>
#include <QStringList>
#include <QTimer>
#include <algorithm>
#include <cstdio>

namespace {

// The dialogs of the real application, the history's list timed: its first paint that shows
// rows, the end of its load, then the dialog closed; an error ends the program.
class BenchDialogs : public QtDialogService {
public:
    BenchDialogs() { previous_ = DialogService::setInstance(this); }
    ~BenchDialogs() override { DialogService::setInstance(previous_); }

    BenchClock::time_point from;  // the click
    double firstRows = -1;        // from the click to the end of the list's first paint of rows
    double allRows = -1;          // from the click to the whole history in
    int listed = -1;              // rows in the list when it closed

    void showHistory(const QString& title, const THistoryLayout& layout,
                     const HistoryLoad& load) override {
        firstRows = allRows = -1;
        listed = -1;
        qApp->installEventFilter(&probe_);
        bool loaded = false;
        QTimer close;
        close.setInterval(5);
        QObject::connect(&close, &QTimer::timeout, [&] {
            auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (!loaded || !dialog || dialog->objectName() != QLatin1String("frmHistorico"))
                return;
            if (auto* list = dialog->findChild<QAbstractItemView*>(QStringLiteral("dbgHistorico")))
                listed = list->model()->rowCount();
            dialog->reject();
        });
        close.start();
        QtDialogService::showHistory(title, layout, [&](const std::shared_ptr<ArrivingRows>& rows) {
            DataPacket packet = load(rows);
            allRows = msSince(from);
            loaded = true;
            return packet;
        });
        qApp->removeEventFilter(&probe_);
    }
    void errorBox(const QString& text) override { die(text); }

private:
    class Probe : public QObject {
    public:
        explicit Probe(BenchDialogs& owner) : owner_(owner) {}
        bool eventFilter(QObject* watched, QEvent* event) override {
            if (event->type() != QEvent::Paint || owner_.firstRows >= 0 || inside_)
                return false;
            auto* widget = qobject_cast<QWidget*>(watched);
            auto* list =
                widget ? qobject_cast<QAbstractItemView*>(widget->parentWidget()) : nullptr;
            if (!list || list->objectName() != QLatin1String("dbgHistorico") ||
                list->model()->rowCount() == 0)
                return false;
            inside_ = true;
            QCoreApplication::sendEvent(watched, event);
            inside_ = false;
            owner_.firstRows = msSince(owner_.from);
            return true;
        }

    private:
        BenchDialogs& owner_;
        bool inside_ = false;
    };

    Probe probe_{*this};
    DialogService* previous_ = nullptr;
};

struct Click {
    double cpuHost = 0, cpuServer = 0;
};

Click clickHistory(TfrmCSOSN& form, BenchDialogs& dialogs, pid_t server) {
    const double own0 = ownCpuMs(), server0 = processCpuMs(server);
    dialogs.from = BenchClock::now();
    form.mnuHistorico->Click();
    return {ownCpuMs() - own0, processCpuMs(server) - server0};
}

double mean(const std::vector<double>& v) {
    double sum = 0;
    for (double x : v) sum += x;
    return v.empty() ? 0 : sum / double(v.size());
}

// Adds count recorded changes of the assignment numbered number, as the server writes them.
void fillHistory(Store& store, const QString& number, int count) {
    store.execDirect(
        QStringLiteral(
            "INSERT INTO HISTCSOSN (DTALTERACAO, NMUSUARIO, IDOPERACAO, NRINCIDCSOSN, "
            "CDEMPRESA, CDINSCESTA, IDENTSAICSOSN, IDENTRSAIDOP, CDTIPOOPER, CDPRODUTO, "
            "CDGRUPOFISC, IDCSOSNINTEREST, DSANTIGO, DSNOVO) "
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %2) "
            "SELECT strftime('%Y-%m-%dT%H:%M:%fZ', 'now'), 'maria', 'A', a.NRINCIDCSOSN, "
            "a.CDEMPRESA, a.CDINSCESTA, a.IDENTSAICSOSN, a.IDENTRSAIDOP, a.CDTIPOOPER, "
            "a.CDPRODUTO, a.CDGRUPOFISC, a.IDCSOSNINTEREST, "
            "'CDEMPRESA=01; CDINSCESTA=' || a.CDINSCESTA || '; CDPRODUTO=' || "
            "COALESCE(a.CDPRODUTO, '') || '; CDFISCOPERSN=' || CASE i % 2 WHEN 0 THEN '101' "
            "ELSE '102' END, "
            "'CDEMPRESA=01; CDINSCESTA=' || a.CDINSCESTA || '; CDPRODUTO=' || "
            "COALESCE(a.CDPRODUTO, '') || '; CDFISCOPERSN=' || CASE i % 2 WHEN 0 THEN '102' "
            "ELSE '101' END "
            "FROM n, INCIDCSOSN a WHERE a.NRINCIDCSOSN = %1")
            .arg(number)
            .arg(count));
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    int rows = 100000;
    int rounds = 3;
    for (int i = 1; i + 1 < argc; i += 2) {
        const QString option = QString::fromLocal8Bit(argv[i]);
        const int value = QString::fromLocal8Bit(argv[i + 1]).toInt();
        if (option == u"--rows")
            rows = std::max(1, value);
        else if (option == u"--rounds")
            rounds = std::max(1, value);
    }
    std::printf("%d assignments and a history of %d changes: preparing...\n", rows, rows);
    std::fflush(stdout);
    BenchDatabase bench(QString(), (rows + 19) / 20);
    bench.fillAssignments(rows);
    ServerProcess server({QStringLiteral("--db"), bench.url(), QStringLiteral("--quiet")});
    BenchScreen screen(bench.parsed().path(), server);
    BenchDialogs dialogs;
    screen.load();
    TfrmCSOSN& form = screen.form();
    form.cdsCSOSN->First();
    const QString number = form.cdsCSOSN->FieldByName(QStringLiteral("NRINCIDCSOSN")).AsString();
    fillHistory(bench.store(), number, rows);
    bench.store().execDirect(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
    bench.store().closeThreadConnection();

    std::vector<double> grid, first, all, ratio, cpuHost, cpuServer;
    for (int i = 0; i <= rounds; ++i) {  // the first round warms both
        const LoadTimes t = screen.load();
        form.cdsCSOSN->First();
        const Click c = clickHistory(form, dialogs, server.pid());
        if (dialogs.firstRows < 0 || dialogs.listed != rows)
            die(QStringLiteral("the history listed %1 of %2 changes")
                    .arg(dialogs.listed)
                    .arg(rows));
        if (i == 0)
            continue;
        grid.push_back(t.firstRows);
        first.push_back(dialogs.firstRows);
        all.push_back(dialogs.allRows);
        ratio.push_back(dialogs.firstRows / t.firstRows);
        cpuHost.push_back(c.cpuHost);
        cpuServer.push_back(c.cpuServer);
    }
    std::printf("%d assignments, a history of %d changes, %d rounds (medians; CPU: means):\n",
                screen.rows(), rows, rounds);
    std::printf("  grid's first rows:        %8.1f ms\n", median(grid));
    std::printf(
        "  history's first rows:     %8.1f ms (whole history in: %.1f ms; CPU per click "
        "host %.1f ms + server %.1f ms)\n",
        median(first), median(all), mean(cpuHost), mean(cpuServer));
    const double r = median(ratio);
    std::printf("target history_first_rows_%dk: %.2f (goal <= 1.0) %s\n", rows / 1000, r,
                r <= 1.0 ? "met" : "MISSED");
    std::fflush(stdout);
    return 0;
}
