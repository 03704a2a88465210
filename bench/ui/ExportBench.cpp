// The export of the screen's grid at 10,000 and 100,000 records, as "Exportar..." runs it (the
// rows read from the grid's record set, under the production progress dialog, offscreen),
// against plain writers of the same rows, columns and page heading written here: a PDF table
// drawn with QPainter on a QPdfWriter, and an XLSX sheet written row by row with libxlsxwriter.
// Both sides read the texts the same way (the record set's display texts). Ends with one
// "target" line per figure: time against the plain writer at 100k, the slope of time from 10k
// to 100k (log-log), and the peak memory above the start (VmHWM) against the file's size.
//
//   bench_export [--rounds N]        (QT_QPA_PLATFORM defaults to offscreen)
//   bench_export --memory pdf|xlsx|plain-pdf|plain-xlsx --rows N
//                                    one export's peak in KiB and the file's bytes (run by the
//                                    bench itself, one fresh process per figure)

#include "DataPacket.h"
#include "DialogService.h"
#include "ExportWithProgress.h"
#include "GridExportRows.h"
#include "QtDialogService.h"
#include "TClientDataSet.h"
#include "TDBSortGrid.h"
#include "TDataSource.h"

#include <QApplication>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QFontMetricsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QTemporaryDir>

#include <xlsxwriter.h>

#include <malloc.h>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

// The screen's record layout and its grid's columns, with texts like a company's.
const char* const kFields[] = {"CDINSCESTA",  "CDARVPROD",   "NMPRODUTO",       "CDFISCOPERSN",
                               "CDGRUPOFISC", "DSGRUPOFISC", "IDCSOSNINTEREST", "DTINIVIG",
                               "DTFIMVIG",    "CDCSTIBSCBS", "CDCLASSTRIB",     "GRUPOFISC",
                               "IDINTEREST"};
const struct {
    const char* field;
    const char* title;
} kColumns[] = {{"CDINSCESTA", "Insc. Estadual"}, {"CDARVPROD", "Código"},
                {"NMPRODUTO", "Produto"},         {"CDFISCOPERSN", "CSOSN"},
                {"GRUPOFISC", "Grupo Fiscal"},    {"IDINTEREST", "Oper. Interestadual"},
                {"DTINIVIG", "Início Vigência"},  {"DTFIMVIG", "Fim Vigência"},
                {"CDCSTIBSCBS", "CST IBS/CBS"},   {"CDCLASSTRIB", "Classif. Tributária"}};
constexpr int kColumnCount = int(sizeof kColumns / sizeof kColumns[0]);

DataPacket makePacket(int rows) {
    std::vector<PacketField> fields;
    for (const char* name : kFields) fields.push_back({QString::fromLatin1(name), 60});
    DataPacket p(std::move(fields));
    const char* names[] = {"Arroz Tio João tipo 1 pacote 5kg", "Feijão carioca", "",
                           "Açúcar cristal refinado especial 1kg", "Café Pilão 500g"};
    for (int i = 0; i < rows; ++i) {
        const size_t r = p.appendRow();
        p.setValue(r, 0, QStringLiteral("06230790%1").arg(i % 7, 5, 10, QLatin1Char('0')));
        p.setValue(r, 1,
                   QStringLiteral("1.%1.%2")
                       .arg(i % 90, 2, 10, QLatin1Char('0'))
                       .arg(i % 997, 3, 10, QLatin1Char('0')));
        p.setValue(r, 2, QString::fromUtf8(names[i % 5]));
        p.setValue(r, 3, QString::number(101 + (i % 3)));
        p.setValue(r, 4, QString::number(i % 40));
        p.setValue(r, 5, QStringLiteral("Grupo fiscal %1").arg(i % 40));
        p.setValue(r, 6, i % 2 ? QStringLiteral("S") : QStringLiteral("N"));
        p.setValue(r, 7, QStringLiteral("01/0%1/2026").arg(1 + i % 9));
        p.setValue(r, 8, i % 3 ? QString() : QStringLiteral("31/12/2026"));
        p.setValue(r, 9, QStringLiteral("000"));
        p.setValue(r, 10, QStringLiteral("000001"));
    }
    return p;
}

// Display texts composed by get-text handlers, as the screen's are (the CSOSN with its
// description, long enough that the columns do not fit the page and some texts are cut short).
void addHandlers(TClientDataSet& ds) {
    ds.FieldByName("CDFISCOPERSN").OnGetText = [](TField& f, QString& text, bool) {
        static const QString descriptions[] = {
            QStringLiteral("Tributada pelo Simples Nacional com permissão de crédito"),
            QStringLiteral("Tributada pelo Simples Nacional sem permissão de crédito"),
            QStringLiteral("Isenção do ICMS no Simples Nacional para faixa de receita bruta")};
        const int code = f.AsString().toInt();
        text = f.AsString() + QStringLiteral(" - ") + descriptions[(code - 101) % 3];
    };
    ds.FieldByName("NMPRODUTO").OnGetText = [&ds](TField& f, QString& text, bool) {
        text = f.AsString().trimmed().isEmpty() && !ds.IsEmpty() ? QStringLiteral("Todos")
                                                                 : f.AsString();
    };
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

const QStringList kFilterLines = {QStringLiteral("Empresa: 01 - Comercial Exemplo Ltda"),
                                  QStringLiteral("Entrada/Saída: Saída"),
                                  QStringLiteral("Tipo de Operação: 01 - Venda")};

QString issued() {
    return QStringLiteral("Emitido em %1")
        .arg(QDateTime::currentDateTime().toString(QStringLiteral("dd/MM/yyyy HH:mm")));
}

// The plain PDF writer: the same page, fonts, heading, column titles and page numbers, columns
// of equal width, every text drawn as it is, straight from the record set.
void plainPdf(const TClientDataSet& ds, const QList<int>& fields, const QStringList& headers,
              const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return;
    QPdfWriter writer(&file);
    writer.setResolution(150);
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setPageOrientation(QPageLayout::Landscape);
    writer.setPageMargins(QMarginsF(12, 12, 12, 12), QPageLayout::Millimeter);
    QFont body;
    body.setPointSizeF(8);
    QFont bold = body;
    bold.setBold(true);
    QFont title = bold;
    title.setPointSizeF(11);
    const QFontMetricsF bm(body, &writer), tm(title, &writer);
    const QRectF paper = writer.pageLayout().paintRectPixels(150);
    const qreal rowHeight = bm.height() * 1.3;
    const qreal top = tm.height() + bm.height() * (kFilterLines.size() + 1.5);
    const qreal footerTop = paper.height() - bm.height() * 1.5;
    const int perPage = int((footerTop - top) / rowHeight) - 1;
    const int count = ds.RecordCount();
    const int pages = std::max(1, (count + perPage - 1) / perPage);
    const qreal column = paper.width() / headers.size();
    const QString when = issued();
    QPainter painter(&writer);
    for (int r = 0; r < count; ++r) {
        if (r % perPage == 0) {
            if (r > 0)
                writer.newPage();
            painter.setFont(title);
            painter.drawText(QPointF(0, tm.ascent()), QStringLiteral("Cadastro de CSOSN"));
            painter.setFont(body);
            qreal y = tm.height();
            for (const QString& line : kFilterLines + QStringList{when}) {
                painter.drawText(QPointF(0, y + bm.ascent()), line);
                y += bm.height();
            }
            painter.setFont(bold);
            for (int c = 0; c < headers.size(); ++c)
                painter.drawText(QPointF(c * column, top + bm.ascent()), headers[c]);
            painter.drawLine(QPointF(0, top + rowHeight), QPointF(paper.width(), top + rowHeight));
            painter.setFont(body);
            painter.drawText(QPointF(paper.width() - 80, footerTop + bm.ascent()),
                             QStringLiteral("Página %1 de %2").arg(r / perPage + 1).arg(pages));
        }
        const qreal y = top + rowHeight * (r % perPage + 1) + bm.ascent();
        for (int c = 0; c < fields.size(); ++c)
            painter.drawText(QPointF(c * column, y), ds.DisplayTextAt(r, fields[c]));
    }
    painter.end();
}

// The plain XLSX writer: the same heading rows and cells, written row by row.
void plainXlsx(const TClientDataSet& ds, const QList<int>& fields, const QStringList& headers,
               const QString& path) {
    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE;
    const QByteArray dir = QFile::encodeName(QFileInfo(path).absolutePath());
    options.tmpdir = const_cast<char*>(dir.constData());
    lxw_workbook* book = workbook_new_opt(QFile::encodeName(path).constData(), &options);
    lxw_worksheet* sheet = workbook_add_worksheet(book, "CSOSN");
    lxw_row_t row = 0;
    worksheet_write_string(sheet, row++, 0, "Cadastro de CSOSN", nullptr);
    for (const QString& line : kFilterLines + QStringList{issued()})
        worksheet_write_string(sheet, row++, 0, line.toUtf8().constData(), nullptr);
    ++row;
    for (int c = 0; c < headers.size(); ++c)
        worksheet_write_string(sheet, row, lxw_col_t(c), headers[c].toUtf8().constData(), nullptr);
    ++row;
    const int count = ds.RecordCount();
    for (int r = 0; r < count; ++r, ++row)
        for (int c = 0; c < fields.size(); ++c)
            worksheet_write_string(sheet, row, lxw_col_t(c),
                                   ds.DisplayTextAt(r, fields[c]).toUtf8().constData(), nullptr);
    workbook_close(book);
}

long statusKb(const char* key) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(key, 0) == 0)
            return std::atol(line.c_str() + std::strlen(key));
    return -1;
}

double seconds(const std::function<void()>& run) {
    const auto t0 = std::chrono::steady_clock::now();
    run();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The record set and the grid of one size, as the screen holds them.
struct Screen {
    explicit Screen(int rows) : ds(QStringLiteral("cdsCSOSN")), grid(nullptr, "dbgSitTrib") {
        ds.SetData(makePacket(rows));
        addHandlers(ds);
        for (const auto& c : kColumns)
            ds.FieldByName(QString::fromLatin1(c.field))
                .SetDisplayLabel(QString::fromUtf8(c.title));
        source.SetDataSet(&ds);
        grid.SetDataSource(&source);
        for (const auto& c : kColumns) grid.AddColumn(QString::fromLatin1(c.field), 100);
        for (const auto& c : kColumns) {
            headers << QString::fromUtf8(c.title);
            fields << ds.FieldByName(QString::fromLatin1(c.field)).Index();
        }
    }
    // "Exportar..." of the grid, under the production progress dialog.
    void exportTo(const QString& path) {
        const TGridExportRows shown(grid);
        const TExportHeading heading{QStringLiteral("Cadastro de CSOSN"), kFilterLines,
                                     shown.Headers()};
        if (!ExportWithProgress(heading, shown, path))
            std::fprintf(stderr, "the export stopped\n");
    }
    TClientDataSet ds;
    TDataSource source;
    TDBSortGrid grid;
    QStringList headers;
    QList<int> fields;
};

struct Figures {
    double ours = 0;       // seconds, median
    double plain = 0;      // seconds, median
    double ratio = 0;      // median of the rounds' ratios
    long peakKb = 0;       // our export's peak above its start, in a fresh process
    long plainPeakKb = 0;  // the plain writer's
    qint64 fileBytes = 0;
};

// The peak resident size above the start while run runs, in KiB; freed memory is handed back
// first so that what an earlier run left in the heap does not hide this one's.
long peakAbove(const std::function<void()>& run) {
    malloc_trim(0);
    const long before = statusKb("VmRSS:");
    std::ofstream("/proc/self/clear_refs") << "5";
    run();
    return statusKb("VmHWM:") - before;
}

// One export of rows records in a fresh process of this program (--memory KIND --rows N): its
// peak above the start, so that nothing an earlier export left in the heap is counted or reused.
struct Memory {
    long peakKb = -1;
    qint64 fileBytes = 0;
};
Memory memoryInChild(const QString& kind, int rows) {
    QProcess child;
    child.start(
        QCoreApplication::applicationFilePath(),
        {QStringLiteral("--memory"), kind, QStringLiteral("--rows"), QString::number(rows)});
    Memory m;
    if (!child.waitForFinished(600000) || child.exitCode() != 0) {
        std::fprintf(stderr, "the %s memory run failed: %s\n", qPrintable(kind),
                     child.readAllStandardError().constData());
        return m;
    }
    const QStringList words = QString::fromLatin1(child.readAllStandardOutput()).split(' ');
    m.peakKb = words.value(0).toLong();
    m.fileBytes = words.value(1).toLongLong();
    return m;
}

int memoryRun(const QString& kind, int rows) {
    QTemporaryDir dir;
    Screen screen(rows);
    const QString path = dir.filePath(kind.endsWith("pdf") ? "out.pdf" : "out.xlsx");
    const long peak = peakAbove([&] {
        if (kind == "pdf" || kind == "xlsx")
            screen.exportTo(path);
        else if (kind == "plain-pdf")
            plainPdf(screen.ds, screen.fields, screen.headers, path);
        else
            plainXlsx(screen.ds, screen.fields, screen.headers, path);
    });
    std::printf("%ld %lld\n", peak, QFileInfo(path).size());
    return 0;
}

Figures measure(Screen& screen, const QString& ours, const QString& plain,
                const std::function<void(const QString&)>& plainRun, int rounds,
                const QString& kind) {
    Figures f;
    const Memory mine = memoryInChild(kind, screen.ds.RecordCount());
    const Memory theirs = memoryInChild("plain-" + kind, screen.ds.RecordCount());
    f.peakKb = mine.peakKb;
    f.plainPeakKb = theirs.peakKb;
    f.fileBytes = mine.fileBytes;
    std::vector<double> o, p, r;
    for (int i = 0; i < rounds; ++i) {
        // Each round pairs the two, the order alternating.
        double a = 0, b = 0;
        if (i % 2 == 0) {
            a = seconds([&] { screen.exportTo(ours); });
            b = seconds([&] { plainRun(plain); });
        } else {
            b = seconds([&] { plainRun(plain); });
            a = seconds([&] { screen.exportTo(ours); });
        }
        o.push_back(a);
        p.push_back(b);
        r.push_back(a / b);
    }
    f.ours = median(o);
    f.plain = median(p);
    f.ratio = median(r);
    return f;
}

void report(const char* name, const Figures& small, const Figures& large) {
    std::printf("%s 10,000 records:  %7.2f s, plain writer %7.2f s (%.2fx)\n", name, small.ours,
                small.plain, small.ratio);
    std::printf(
        "%s 100,000 records: %7.2f s, plain writer %7.2f s (%.2fx); file %.1f MB, "
        "peak %.1f MB above the start (plain writer %.1f MB)\n",
        name, large.ours, large.plain, large.ratio, large.fileBytes / 1e6, large.peakKb / 1024.0,
        large.plainPeakKb / 1024.0);
}

void targets(const char* name, const Figures& small, const Figures& large) {
    const double slope = std::log(large.ours / small.ours) / std::log(10.0);
    const double memory = large.peakKb * 1024.0 / double(std::max<qint64>(large.fileBytes, 1));
    std::printf("target %s_100k: %.2f (goal <= 2.0) %s\n", name, large.ratio,
                large.ratio <= 2.0 ? "met" : "MISSED");
    std::printf("target %s_slope_10k_100k: %.2f (goal <= 1.1) %s\n", name, slope,
                slope <= 1.1 ? "met" : "MISSED");
    std::printf("target %s_peak_memory_100k: %.2f x the file (goal <= 2.0) %s\n", name, memory,
                memory <= 2.0 ? "met" : "MISSED");
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    int rounds = 3;
    int rows = 0;
    QString memoryKind;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--rounds") == 0)
            rounds = std::max(1, std::atoi(argv[i + 1]));
        if (std::strcmp(argv[i], "--rows") == 0)
            rows = std::atoi(argv[i + 1]);
        if (std::strcmp(argv[i], "--memory") == 0)
            memoryKind = QString::fromLatin1(argv[i + 1]);
    }
    QtDialogService production;
    DialogService::setInstance(&production);
    if (!memoryKind.isEmpty())
        return memoryRun(memoryKind, rows);
    QTemporaryDir dir;

    Figures pdf[2], xlsx[2];
    const int sizes[2] = {10000, 100000};
    for (int s = 0; s < 2; ++s) {
        Screen screen(sizes[s]);
        const auto pdfPlain = [&](const QString& path) {
            plainPdf(screen.ds, screen.fields, screen.headers, path);
        };
        const auto xlsxPlain = [&](const QString& path) {
            plainXlsx(screen.ds, screen.fields, screen.headers, path);
        };
        pdf[s] = measure(screen, dir.filePath("ours.pdf"), dir.filePath("plain.pdf"), pdfPlain,
                         rounds, "pdf");
        xlsx[s] = measure(screen, dir.filePath("ours.xlsx"), dir.filePath("plain.xlsx"), xlsxPlain,
                          rounds, "xlsx");
    }
    DialogService::setInstance(nullptr);
    if (qEnvironmentVariableIsSet("CSOSN_BENCH_KEEP")) {
        QFile::remove(qEnvironmentVariable("CSOSN_BENCH_KEEP"));
        QFile::copy(dir.filePath("ours.pdf"), qEnvironmentVariable("CSOSN_BENCH_KEEP"));
    }
    std::printf("export of the screen's grid (%d columns), %d rounds each, median\n", kColumnCount,
                rounds);
    report("PDF ", pdf[0], pdf[1]);
    report("XLSX", xlsx[0], xlsx[1]);
    std::printf("\n");
    targets("export_pdf", pdf[0], pdf[1]);
    targets("export_xlsx", xlsx[0], xlsx[1]);
    return 0;
}
