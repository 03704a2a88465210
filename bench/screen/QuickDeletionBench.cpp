// The quick deletion of the real screen (a real csosn-server process on a SQLite file): the
// selection list opening at 100,000 records against the grid's first rows on the same records,
// and the deletion of 1,000 records (from the click to the end, the list's reload and the choice
// included, every row ticked in the real list) against the same 1,000 deletion calls made by a
// plain client (one TNetConnection, one SetCSOSN per record, as the screen sends them). The list
// opens from the end of the reload that starts the quick deletion (the last notice of the record
// set before the list) to the end of its first paint. Beside the times, the CPU of both sides.
// Rounds alternate the sides; figures are medians, targets medians of the rounds' ratios.
//
//   QT_QPA_PLATFORM=offscreen bench_quick_deletion [--rows 100000] [--rounds N]
#include "BenchDatabase.h"
#include "BenchScreen.h"
#include "CheckResultServ.h"
#include "DataPacket.h"
#include "QtDialogService.h"
#include "ServerProcess.h"
#include "Store.h"
#include "TButtonFlat.h"
#include "TClientDataSet.h"
#include "TDataSource.h"
#include "TNetConnection.h"
#include "TQuickDeletionDialog.h"
#include "TfrmCSOSN.h"

#include <QApplication>
#include <QTimer>
#include <cstdio>

namespace {

// The dialogs of the real application, where the list is the one measured: its first paint
// timed, then every row ticked and the list accepted, or the list cancelled; questions are
// answered Yes; an error ends the program.
class BenchDialogs : public QtDialogService {
public:
    BenchDialogs() { previous_ = DialogService::setInstance(this); }
    ~BenchDialogs() override { DialogService::setInstance(previous_); }

    bool tickAll = false;
    BenchClock::time_point listFrom;  // the end of the reload before the list
    double listOpen = -1;             // from listFrom to the end of the list's first paint
    QStringList reports;

    std::vector<int> chooseRows(const QString& title, const TClientDataSet& dataSet) override {
        listOpen = -1;
        qApp->installEventFilter(&probe_);
        std::vector<int> rows = QtDialogService::chooseRows(title, dataSet);
        qApp->removeEventFilter(&probe_);
        if (listOpen < 0)
            die(QStringLiteral("the quick deletion's list was never painted"));
        return rows;
    }
    int messageDlg(const QString&, TMsgDlgType, TMsgDlgButtons, int) override { return mrYes; }
    int messageDlgDetail(const QString& text, const QString& detail, TMsgDlgType,
                         TMsgDlgButtons) override {
        reports << text + u'\n' + detail;
        return mrOk;
    }
    void errorBox(const QString& text) override { die(text); }

private:
    class Probe : public QObject {
    public:
        explicit Probe(BenchDialogs& owner) : owner_(owner) {}
        bool eventFilter(QObject* watched, QEvent* event) override {
            if (event->type() != QEvent::Paint || owner_.listOpen >= 0 || inside_)
                return false;
            auto* widget = qobject_cast<QWidget*>(watched);
            QWidget* list = widget ? widget->parentWidget() : nullptr;
            if (!list || list->objectName() != QLatin1String("lstExcRap"))
                return false;
            inside_ = true;
            QCoreApplication::sendEvent(watched, event);
            inside_ = false;
            owner_.listOpen = msSince(owner_.listFrom);
            auto* dialog = qobject_cast<TQuickDeletionDialog*>(list->window());
            const bool tick = owner_.tickAll;
            QTimer::singleShot(0, dialog, [dialog, tick] {
                if (tick) {
                    dialog->SetAllChecked(true);
                    dialog->accept();
                } else {
                    dialog->reject();
                }
            });
            return true;
        }

    private:
        BenchDialogs& owner_;
        bool inside_ = false;
    };

    Probe probe_{*this};
    DialogService* previous_ = nullptr;
};

// The last data notice of the screen's record set: when the quick deletion's reload ended.
class LastNotice {
public:
    LastNotice(TClientDataSet& dataSet, BenchDialogs& dialogs) {
        source_.SetDataSet(&dataSet);
        source_.addListener([&dialogs](TDataSource::Notice notice, TField*) {
            if (notice == TDataSource::Notice::DataReset)
                dialogs.listFrom = BenchClock::now();
        });
    }
    ~LastNotice() { source_.SetDataSet(nullptr); }

private:
    TDataSource source_;
};

struct Side {
    double ms = 0;
    double cpuOwn = 0;
    double cpuServer = 0;
};

Side clickQuickDeletion(BenchScreen& screen, pid_t server) {
    TfrmCSOSN& form = screen.form();
    if (!form.sbtExcRap->isEnabled())
        die(QStringLiteral("Exclusão Rápida is not available"));
    Side s;
    const double own0 = ownCpuMs(), server0 = processCpuMs(server);
    const auto start = BenchClock::now();
    form.sbtExcRap->click();
    s.ms = msSince(start);
    s.cpuOwn = ownCpuMs() - own0;
    s.cpuServer = processCpuMs(server) - server0;
    return s;
}

// The plain client: the records read once, then one SetCSOSN per record with its deletion.
Side plainDeletions(ServerProcess& server, int expected) {
    TNetConnection net;
    net.SetHost(server.host());
    net.SetPort(server.port());
    net.SetServerName(QStringLiteral("FIS41730.rdmCSOSN"));
    net.Connect();
    if (!net.Connected())
        die(QStringLiteral("no connection to the server"));
    const DataPacket rows = CheckResultServ(net.AppServer().Call(
        QStringLiteral("GetCSOSN"),
        {QStringLiteral("01"), QStringLiteral("T"), QStringLiteral("S"), QStringLiteral("01")},
        TNetConnection::Retry::OnAnotherServer));
    if (int(rows.rowCount()) != expected)
        die(QStringLiteral("the plain client read %1 records, not %2")
                .arg(rows.rowCount())
                .arg(expected));
    const int fields = int(rows.fields().size());
    Side s;
    const double own0 = ownCpuMs(), server0 = processCpuMs(server.pid());
    const auto start = BenchClock::now();
    for (size_t r = 0; r < rows.rowCount(); ++r) {
        DeltaPacket delta(rows.fields());
        const size_t d = delta.rows().appendRow();
        for (int f = 0; f < fields; ++f)
            if (!rows.isNull(r, f))
                delta.rows().setValue(d, f, rows.value(r, f));
        delta.addChange({DeltaPacket::Op::Delete, int64_t(d), -1});
        QString group, product;
        const DataPacket answer = CheckResultServ(
            net.AppServer().Call(QStringLiteral("SetCSOSN"), {delta, &group, &product},
                                 TNetConnection::Retry::WithRequestKey));
        if (answer.rowCount() != 0)
            die(QStringLiteral("the plain client's deletion %1 was refused").arg(r));
    }
    s.ms = msSince(start);
    s.cpuOwn = ownCpuMs() - own0;
    s.cpuServer = processCpuMs(server.pid()) - server0;
    return s;
}

double mean(const std::vector<double>& v) {
    double sum = 0;
    for (double x : v) sum += x;
    return v.empty() ? 0 : sum / double(v.size());
}

// The list at `rows` records against the grid's first rows on them.
void listAgainstFirstRows(int rows, int rounds) {
    std::printf("%d assignments: preparing...\n", rows);
    std::fflush(stdout);
    BenchDatabase bench(QString(), (rows + 19) / 20);
    bench.fillAssignments(rows);
    bench.store().execDirect(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
    bench.store().closeThreadConnection();
    ServerProcess server({QStringLiteral("--db"), bench.url(), QStringLiteral("--quiet")});
    BenchScreen screen(bench.parsed().path(), server);
    BenchDialogs dialogs;
    LastNotice notice(*screen.form().cdsCSOSN, dialogs);
    screen.load();  // warm: caches, the server's connection
    std::vector<double> first, list, click, ratio, cpuHost, cpuServer;
    for (int i = 0; i < rounds; ++i) {
        const LoadTimes t = screen.load();
        const Side s = clickQuickDeletion(screen, server.pid());  // the list cancelled
        first.push_back(t.firstRows);
        list.push_back(dialogs.listOpen);
        click.push_back(s.ms);
        ratio.push_back(dialogs.listOpen / t.firstRows);
        cpuHost.push_back(s.cpuOwn);
        cpuServer.push_back(s.cpuServer);
    }
    std::printf("%d rows on screen, %d rounds (medians; CPU per click: means):\n", screen.rows(),
                rounds);
    std::printf("  grid's first rows:           %8.1f ms\n", median(first));
    std::printf(
        "  quick deletion's list opens: %8.1f ms after the reload (the click with its "
        "reload to the list painted: %.1f ms; CPU host %.1f ms + server %.1f ms)\n",
        median(list), median(click), mean(cpuHost), mean(cpuServer));
    const double r = median(ratio);
    std::printf("target quick_deletion_list_%dk: %.2fx the grid's first rows (goal <= 1.00x) %s\n",
                rows / 1000, r, r <= 1.0 ? "met" : "MISSED");
    std::fflush(stdout);
}

// 1,000 records deleted through the screen against the same calls of a plain client.
void deletions(int count, int rounds) {
    std::printf("quick deletion of %d records: preparing...\n", count);
    std::fflush(stdout);
    BenchDatabase bench(QString(), (count + 19) / 20);
    // Only the benchmark's records in the list: the demo's, some used by invoices, go first.
    bench.store().execDirect(QStringLiteral("DELETE FROM ITEMNOTAFISC"));
    bench.store().execDirect(QStringLiteral("DELETE FROM INCIDCSOSN"));
    bench.store().execDirect(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
    ServerProcess server({QStringLiteral("--db"), bench.url(), QStringLiteral("--quiet")});
    BenchScreen screen(bench.parsed().path(), server);
    BenchDialogs dialogs;
    dialogs.tickAll = true;
    LastNotice notice(*screen.form().cdsCSOSN, dialogs);
    std::vector<double> ours, plain, ratio, ourHost, ourServer, plainOwn, plainServer;
    for (int i = 0; i <= rounds; ++i) {  // the first round warms both sides
        bench.fillAssignments(count);
        screen.load();
        const int shown = screen.rows();
        const Side s = clickQuickDeletion(screen, server.pid());
        if (screen.rows() != shown - count || !dialogs.reports.isEmpty())
            die(QStringLiteral("the quick deletion left %1 of %2 records: %3")
                    .arg(screen.rows())
                    .arg(shown)
                    .arg(dialogs.reports.join(u'\n')));
        bench.fillAssignments(count);
        const Side p = plainDeletions(server, shown);
        if (i == 0)
            continue;
        ours.push_back(s.ms);
        plain.push_back(p.ms);
        ratio.push_back(s.ms / p.ms);
        ourHost.push_back(s.cpuOwn);
        ourServer.push_back(s.cpuServer);
        plainOwn.push_back(p.cpuOwn);
        plainServer.push_back(p.cpuServer);
    }
    std::printf("%d records deleted, %d rounds (medians; CPU: means):\n", count, rounds);
    std::printf("  screen (click to end):  %8.1f ms, CPU host %8.1f ms + server %8.1f ms\n",
                median(ours), mean(ourHost), mean(ourServer));
    std::printf("  plain client's calls:   %8.1f ms, CPU own  %8.1f ms + server %8.1f ms\n",
                median(plain), mean(plainOwn), mean(plainServer));
    const double r = median(ratio);
    std::printf("target quick_deletion_%d: %.2fx the plain client (goal <= 1.50x) %s\n", count, r,
                r <= 1.5 ? "met" : "MISSED");
    std::fflush(stdout);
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
    deletions(1000, rounds);
    listAgainstFirstRows(rows, rounds);
    return 0;
}
