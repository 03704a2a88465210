// Grid figures on 100,000 assignment-like records, offscreen: the model reset when a loaded
// record set reaches the grid, and the first paint after it. Ends with one "target" line.
//
//   bench_ui            (QT_QPA_PLATFORM defaults to offscreen)

#include "DataPacket.h"
#include "TClientDataSet.h"
#include "TDBSortGrid.h"
#include "TDataSource.h"

#include <QApplication>
#include <QString>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

// makePacket fills columns by position, so this order must match the column numbers it uses. It
// sets columns 0 to 7 only; GRUPOFISC and IDINTEREST get their display text from the handlers of
// addHandlers.
const char* const kFields[] = {"NRINCIDCSOSN", "CDINSCESTA",  "CDARVPROD",   "NMPRODUTO",
                               "CDFISCOPERSN", "CDGRUPOFISC", "DSGRUPOFISC", "IDCSOSNINTEREST",
                               "GRUPOFISC",    "IDINTEREST"};

// Each value depends on the row index alone, so repeated runs show the same records. Row i = 8
// gets number "9", "ISENTO1", "1.08.008", "Açúcar cristal", "103", group "8", "Grupo 8" and "N".
DataPacket makePacket(int rows) {
    std::vector<PacketField> fields;
    for (const char* name : kFields) fields.push_back({QString::fromLatin1(name), 30});
    DataPacket p(std::move(fields));
    const char* names[] = {"Arroz Tio João 5kg", "Feijão carioca", "", "Açúcar cristal",
                           "Café Pilão 500g"};
    for (int i = 0; i < rows; ++i) {
        const size_t r = p.appendRow();
        p.setValue(r, 0, QString::number(i + 1));
        p.setValue(r, 1, QStringLiteral("ISENTO%1").arg(i % 7));
        p.setValue(r, 2,
                   QStringLiteral("1.%1.%2")
                       .arg(i % 90, 2, 10, QLatin1Char('0'))
                       .arg(i % 997, 3, 10, QLatin1Char('0')));
        p.setValue(r, 3, QString::fromUtf8(names[i % 5]));
        p.setValue(r, 4, QString::number(101 + (i % 3)));
        p.setValue(r, 5, QString::number(i % 40));
        p.setValue(r, 6, QStringLiteral("Grupo %1").arg(i % 40));
        p.setValue(r, 7, i % 2 ? QStringLiteral("S") : QStringLiteral("N"));
    }
    return p;
}

// The steady clock never steps back, so a change of the system time cannot distort a figure.
double seconds(const std::function<void()>& run) {
    const auto t0 = std::chrono::steady_clock::now();
    run();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// prepare runs before each timed run and stays outside the measurement. runs must be at least 1,
// since the middle element is read unconditionally; with 9 runs it is t[4], the fifth fastest, so
// a single slow run does not move the result.
double median(int runs, const std::function<void()>& run, const std::function<void()>& prepare) {
    std::vector<double> t;
    for (int i = 0; i < runs; ++i) {
        prepare();
        t.push_back(seconds(run));
    }
    std::sort(t.begin(), t.end());
    return t[t.size() / 2];
}

// A record set like the screen's: display texts composed by get-text handlers.
void addHandlers(TClientDataSet& ds) {
    ds.FieldByName("NMPRODUTO").OnGetText = [&ds](TField& f, QString& text, bool) {
        text = f.AsString().trimmed().isEmpty() && !ds.IsEmpty() ? QStringLiteral("Todos")
                                                                 : f.AsString();
    };
    // The field's own value is ignored: group "8" with description "Grupo 8" reads "8 - Grupo 8".
    ds.FieldByName("GRUPOFISC").OnGetText = [&ds](TField&, QString& text, bool) {
        text = ds.FieldByName("CDGRUPOFISC").AsString() + QStringLiteral(" - ") +
               ds.FieldByName("DSGRUPOFISC").AsString();
    };
    ds.FieldByName("IDINTEREST").OnGetText = [&ds](TField&, QString& text, bool) {
        const QString v = ds.FieldByName("IDCSOSNINTEREST").AsString();
        text = v == QLatin1String("N")   ? QStringLiteral("Não")
               : v == QLatin1String("S") ? QStringLiteral("Sim")
                                         : QString();
    };
}

// Both figures are in seconds; main multiplies them by 1e3 to print milliseconds.
struct Figures {
    double resetAndPaint;
    double paintOnly;
};

// The grid is declared after the source and the data set, so it is destroyed before them.
Figures measure(int rows) {
    TClientDataSet ds(QStringLiteral("cdsCSOSN"));
    ds.SetData(makePacket(rows));
    addHandlers(ds);
    TDataSource source;
    source.SetDataSet(&ds);

    TDBSortGrid grid(nullptr, QStringLiteral("dbgSitTrib"));
    for (const char* name :
         {"CDINSCESTA", "CDARVPROD", "NMPRODUTO", "CDFISCOPERSN", "GRUPOFISC", "IDINTEREST"})
        grid.AddColumn(QString::fromLatin1(name), 110);
    grid.resize(705, 288);
    grid.show();
    // Handles the events pending from show, so that they do not fall into the first timed run.
    QCoreApplication::processEvents();

    Figures f{};
    // The loaded record set reaches the grid: model reset, then the first (synchronous) paint.
    f.resetAndPaint = median(
        9,
        [&] {
            grid.SetDataSource(&source);
            grid.viewport()->repaint();
        },
        [&] {
            // Detaching the source makes each timed run start from a grid without records, and
            // repainting here keeps the cost of drawing that empty grid out of the figure.
            grid.SetDataSource(nullptr);
            grid.viewport()->repaint();
        });
    // The last step of the previous measurement attached the source, so these paints draw the
    // loaded grid. Moving this block before the other would time an unattached one.
    f.paintOnly = median(
        9, [&] { grid.viewport()->repaint(); }, [] {});
    return f;
}

}  // namespace

int main(int argc, char** argv) {
    // Must come before QApplication is constructed, because that is when Qt chooses its platform.
    // A value already set by the caller is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    const Figures small = measure(1000);
    const Figures large = measure(100000);
    std::printf("grid reset + first paint, 1,000 records:    %7.2f ms (paint alone %.2f ms)\n",
                small.resetAndPaint * 1e3, small.paintOnly * 1e3);
    std::printf("grid reset + first paint, 100,000 records:  %7.2f ms (paint alone %.2f ms)\n",
                large.resetAndPaint * 1e3, large.paintOnly * 1e3);

    const double goal = 50.0;
    const double measured = large.resetAndPaint * 1e3;
    // Exactly 50 ms still counts as met: 0.0421 s prints 42.10 and "met". A missed goal shows only
    // in this text, as the exit code is 0 either way.
    std::printf("\ntarget grid_reset_first_paint_100k: %.2f ms (goal <= %.0f ms) %s\n", measured,
                goal, measured <= goal ? "met" : "MISSED");
    return 0;
}
