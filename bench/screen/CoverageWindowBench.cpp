// The coverage window on 100,000 products: the clerk's wait from Verificar until every list is
// filled and painted, against the same GetCoberturaCSOSN call made by the host's connection
// alone (the answer received and decoded, nothing shown); and the longest time the window did
// not answer its event loop meanwhile (a 5 ms timer's largest gap), which is what the clerk sees
// as a frozen window (during the call the window keeps repainting under the activity indicator;
// what follows the call runs on the window's thread).
//
// The store: the demo data with 100,000 more products; one registration of company 01, exit,
// operation 01 holds a "Todos" rule (not interstate) and rules of 10,000 of the products (most
// with a fiscal group those products are not in, so the rule reaches nothing). The date is
// after 04/01/2027, so that every product whose rule lacks the IBS/CBS classification is listed
// too: five lists of some 310,000 rows in all.
//
//   QT_QPA_PLATFORM=offscreen bench_coverage_window [--products N] [--rounds R]
#include "BenchDatabase.h"
#include "BlockingCall.h"
#include "CheckResultServ.h"
#include "CsosnPackage.h"
#include "ModuleValues.h"
#include "ProcessCpu.h"
#include "RdmCSOSN.h"
#include "RdmCSOSNClient.h"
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
#include "TMenuItem.h"
#include "TNetConnection.h"
#include "TdtmDBGeral.h"
#include "TfrmCSOSN.h"
#include "TfrmCobertura.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

const QString kRegistration = QStringLiteral("5000100000");
const QString kDate = QStringLiteral("2027-02-01");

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

// The largest gap between the ticks of a 5 ms timer while it runs: how long the event loop was
// kept from the window. Its ticks run during a blocking call too, as the activity indicator's
// animation does, so a call that keeps the window repainting is no stall.
class StallProbe {
public:
    StallProbe() {
        RunsDuringBlockingCalls(&timer_);
        timer_.setInterval(5);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            const double gap = msSince(last_);
            longest_ = std::max(longest_, gap);
            last_ = Clock::now();
        });
    }
    void start() {
        longest_ = 0;
        last_ = Clock::now();
        timer_.start();
    }
    double stop() {
        longest_ = std::max(longest_, msSince(last_));
        timer_.stop();
        return longest_;
    }

private:
    QTimer timer_;
    Clock::time_point last_;
    double longest_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    int products = 100000, rounds = 5;
    for (int i = 1; i + 1 < argc; i += 2) {
        const QString option = QString::fromLocal8Bit(argv[i]);
        const int value = QString::fromLocal8Bit(argv[i + 1]).toInt();
        if (option == u"--products")
            products = std::max(100, value);
        else if (option == u"--rounds")
            rounds = std::max(1, value);
    }

    std::printf("%d products: preparing...\n", products);
    std::fflush(stdout);
    BenchDatabase bench(QString(), products);
    // Rules of a tenth of the products on ten registrations and both flags; registration 0 also
    // gets "Todos" for operations within the state.
    bench.fillAssignments(products / 10 * 20);
    bench.store().write([&] {
        bench.store().execute(
            QStringLiteral("INSERT INTO INCIDCSOSN (CDEMPRESA, CDINSCESTA, IDENTSAICSOSN, "
                           "IDENTRSAIDOP, CDTIPOOPER, CDPRODUTO, CDGRUPOFISC, IDCSOSNINTEREST, "
                           "CDFISCOPERSN) VALUES ('01', ?, 'S', 'S', '01', NULL, NULL, 'N', "
                           "'102')"),
            {kRegistration.toStdString()});
        return true;
    });
    bench.store().execDirect(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
    bench.store().closeThreadConnection();
    ServerProcess server({QStringLiteral("--db"), bench.url(), QStringLiteral("--quiet")});
    SetServerAddress(server.host(), server.port());
    dtmDBGeral().Open(QStringLiteral("sqlite:") + bench.parsed().path());

    ScriptedDialogService dialogs;
    dialogs.OnUnexpected = [](const QString& failure) { die(failure); };
    IniProc();
    TfrmCSOSN* form = frmCSOSN;
    if (!form)
        die(QStringLiteral("the screen did not open"));
    form->resize(1000, 700);
    auto type = [&](TEdit* edit, const QString& text) {
        form->FocusManager().userMoveTo(edit);
        TApplication::dispatch([&] {
            edit->Clear();
            edit->selectAll();
            edit->TypeText(text);
        });
    };
    type(form->edtCdEmpresa, QStringLiteral("01"));
    type(form->edtInscEsta, kRegistration);
    form->FocusManager().userMoveTo(form->cbbEntSai);
    TApplication::dispatch([&] { form->cbbEntSai->SetItemIndex(1); });  // Saída
    type(form->edtCdTipoOper, QStringLiteral("01"));
    form->FocusManager().userMoveTo(form->dbgSitTrib);
    form->mnuCobertura->trigger();  // opens for today and fills the lists once
    TfrmCobertura* window = form->frmCobertura;
    if (!window || !dialogs.errors().isEmpty())
        die(QStringLiteral("the coverage window did not open: ") + dialogs.errors().join(u'\n'));
    window->resize(1000, 700);
    TApplication::dispatch([&] {
        window->edtCobData->Clear();
        window->edtCobData->selectAll();
        window->edtCobData->TypeText(QStringLiteral("01022027"));
    });

    // The same call through a connection of its own, as the window's is.
    TNetConnection net;
    net.SetServerName(RdmCSOSN::kServerName);
    net.SetHost(WebURL());
    net.SetPort(WebPort());
    net.Connect();
    if (!net.Connected())
        die(QStringLiteral("no connection to the server"));
    auto callAlone = [&] {
        const DataPacket answer = CheckResultServ(
            RdmCSOSNClient(net).GetCoberturaCSOSN(QStringLiteral("01"), kRegistration,
                                                  QStringLiteral("S"), QStringLiteral("01"), kDate),
            true, 0);
        return answer.rowCount();
    };

    StallProbe probe;
    auto fill = [&] {
        probe.start();
        const auto start = Clock::now();
        window->btnCobVerificar->click();
        for (int i = 0; i < window->pgcCobertura->count(); ++i)
            window->pgcCobertura->widget(i)->repaint();
        window->repaint();
        const double ms = msSince(start);
        QApplication::processEvents();
        const double stall = probe.stop();
        if (!dialogs.errors().isEmpty())
            die(dialogs.errors().join(u'\n'));
        return std::pair{ms, stall};
    };

    size_t answerRows = callAlone();  // warm both
    fill();
    std::vector<double> alone, shown, stalls, ratios;
    // CPU of both sides, for the call alone and for the window: this process, the server's.
    double aloneOwn = 0, aloneServer = 0, windowOwn = 0, windowServer = 0;
    for (int r = 0; r < rounds; ++r) {
        const double own0 = ownCpuMs(), server0 = processCpuMs(server.pid());
        const auto start = Clock::now();
        answerRows = callAlone();
        const double call = msSince(start);
        const double own1 = ownCpuMs(), server1 = processCpuMs(server.pid());
        const auto [ms, stall] = fill();
        aloneOwn += own1 - own0;
        aloneServer += server1 - server0;
        windowOwn += ownCpuMs() - own1;
        windowServer += processCpuMs(server.pid()) - server1;
        alone.push_back(call);
        shown.push_back(ms);
        stalls.push_back(stall);
        ratios.push_back(ms / call);
    }
    size_t listed = 0;
    std::printf("lists:");
    for (const TfrmCobertura::List& list : window->Lists()) {
        listed += size_t(list.records->RecordCount());
        std::printf(" %s %d", qPrintable(list.code), list.records->RecordCount());
    }
    std::printf(" (%zu rows; the answer alone %zu)\n", listed, answerRows);
    if (listed != answerRows)
        die(QStringLiteral("the window lists %1 rows of an answer of %2")
                .arg(listed)
                .arg(answerRows));
    std::printf(
        "%d rounds (medians): the call alone %.1f ms, the window filled and painted %.1f "
        "ms, its longest stall %.1f ms\n",
        rounds, median(alone), median(shown), median(stalls));
    std::printf(
        "CPU per round (means; the server's in ticks of %.0f ms): the call alone: client "
        "%.1f ms + server %.1f ms; the window: host %.1f ms + server %.1f ms\n",
        clockTickMs(), aloneOwn / rounds, aloneServer / rounds, windowOwn / rounds,
        windowServer / rounds);
    const double ratio = median(ratios), stall = median(stalls);
    const int k = products / 1000;
    std::printf("target coverage_window_%dk: %.2fx the call alone (goal <= 1.50x) %s\n", k, ratio,
                ratio <= 1.5 ? "met" : "MISSED");
    std::printf("target coverage_window_%dk_longest_stall: %.1f ms (goal <= 250 ms) %s\n", k, stall,
                stall <= 250 ? "met" : "MISSED");

    window->close();
    form->Close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    dtmDBGeral().Close();
    return 0;
}
