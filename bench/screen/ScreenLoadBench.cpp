// The clerk's wait from leaving the header until the assignments are painted in the grid: the
// real screen (opened through IniProc, the host's database module for the header's checks, a
// real csosn-server process on the same SQLite file), against a two-tier program on the same
// file: QSqlQueryModel over the same SELECT shown in a QTableView. For each, the time to the
// first rows painted and to all rows loaded and painted. The screen's first rows are the end of
// the first paint of its grid that shows rows (during the call, while the answer arrives, or
// after the load); all rows are in once the load has returned and the grid is painted again.
// The two-tier program shows the columns the screen's grid shows. Beside the times, the CPU of
// both sides: the host and the server process for the screen, the two-tier program's own.
// Rounds alternate the two programs; figures are medians and targets are medians of the
// rounds' ratios.
//
//   QT_QPA_PLATFORM=offscreen bench_screen_load [--rows 1000,100000,1000000] [--rounds N]
#include "BenchDatabase.h"
#include "BenchScreen.h"
#include "CsosnDefinition.h"
#include "CsosnReader.h"
#include "ServerProcess.h"
#include "Store.h"

#include <QApplication>
#include <QHeaderView>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlQueryModel>
#include <QSqlRecord>
#include <QStringList>
#include <QTableView>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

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

    LoadTimes run() {
        model_.clear();
        QApplication::processEvents();
        const auto start = BenchClock::now();
        QSqlQuery query(QSqlDatabase::database(kName));
        query.prepare(CsosnReader::selectSql());
        for (const char* v : {"01", "T", "T", "S", "S", "01"})
            query.addBindValue(QString::fromLatin1(v));
        if (!query.exec())
            die(query.lastError().text());
        model_.setQuery(std::move(query));
        showScreenColumns();
        view_.viewport()->repaint();
        LoadTimes t;
        t.firstRows = msSince(start);
        while (model_.canFetchMore()) model_.fetchMore();
        view_.viewport()->repaint();
        t.allRows = msSince(start);
        return t;
    }
    int rows() const { return model_.rowCount(); }

private:
    // The columns of the screen's grid, in its order; the SELECT's others hidden.
    void showScreenColumns() {
        const QSqlRecord record = model_.record();
        const auto& grid = CsosnDefinition::gridColumns();
        int shown = 0;
        for (int c = 0; c < record.count(); ++c) {
            const bool inGrid = std::any_of(grid.begin(), grid.end(), [&](const auto& column) {
                return column.field.compare(record.fieldName(c), Qt::CaseInsensitive) == 0;
            });
            view_.setColumnHidden(c, !inGrid);
            shown += inGrid;
        }
        if (shown != int(grid.size()))
            die(QStringLiteral("the two-tier program shows %1 columns, the screen %2")
                    .arg(shown)
                    .arg(grid.size()));
        for (size_t i = 0; i < grid.size(); ++i) {
            const int c = record.indexOf(grid[i].field);
            view_.horizontalHeader()->moveSection(view_.horizontalHeader()->visualIndex(c), int(i));
        }
    }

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

    BenchScreen screen(path, server);
    TwoTier twoTier(path);
    screen.load();  // warm both: caches, the server's connection
    twoTier.run();
    std::vector<double> sFirst, sAll, tFirst, tAll, rFirst, rAll, hostCpu, serverCpu, tCpu;
    for (int i = 0; i < rounds; ++i) {
        const double host0 = ownCpuMs(), server0 = processCpuMs(server.pid());
        const LoadTimes s = screen.load();
        const double host1 = ownCpuMs(), server1 = processCpuMs(server.pid());
        const LoadTimes t = twoTier.run();
        const double two1 = ownCpuMs();
        sFirst.push_back(s.firstRows);
        sAll.push_back(s.allRows);
        tFirst.push_back(t.firstRows);
        tAll.push_back(t.allRows);
        rFirst.push_back(s.firstRows / t.firstRows);
        rAll.push_back(s.allRows / t.allRows);
        hostCpu.push_back(host1 - host0);
        serverCpu.push_back(server1 - server0);
        tCpu.push_back(two1 - host1);
    }
    if (screen.rows() != twoTier.rows())
        die(QStringLiteral("the screen holds %1 rows, the two-tier program %2")
                .arg(screen.rows())
                .arg(twoTier.rows()));
    // CPU per load as the mean of the rounds: the server's is counted in clock ticks.
    auto mean = [](const std::vector<double>& v) {
        double sum = 0;
        for (double x : v) sum += x;
        return v.empty() ? 0 : sum / double(v.size());
    };
    const double host = mean(hostCpu), serverSide = mean(serverCpu), two = mean(tCpu);
    std::printf(
        "%d rows on screen, %d rounds (times: medians; CPU per load: means, the server's "
        "read in ticks of %.0f ms):\n",
        screen.rows(), rounds, clockTickMs());
    std::printf(
        "  screen:   first rows %9.1f ms, all rows %9.1f ms, CPU host %8.1f ms + server "
        "%8.1f ms = %8.1f ms\n",
        median(sFirst), median(sAll), host, serverSide, host + serverSide);
    std::printf("  two-tier: first rows %9.1f ms, all rows %9.1f ms, CPU %8.1f ms\n",
                median(tFirst), median(tAll), two);
    std::printf("  CPU of both sides of the screen: %.2fx the two-tier program's\n",
                (host + serverSide) / std::max(two, 0.001));
    const int k = rows / 1000;
    const double first = median(rFirst), all = median(rAll);
    // First rows: at most the two-tier program's time for a small answer, twice it for a
    // large one; all rows: 0.8 of it at every size.
    const double firstGoal = rows <= 1000 ? 1.0 : 2.0;
    std::printf("target screen_first_rows_%dk: %.2fx two-tier (goal <= %.2fx) %s\n", k, first,
                firstGoal, first <= firstGoal ? "met" : "MISSED");
    std::printf("target screen_all_rows_%dk: %.2fx two-tier (goal <= 0.80x) %s\n", k, all,
                all <= 0.8 ? "met" : "MISSED");
    std::fflush(stdout);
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
