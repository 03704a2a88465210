// The filter box of the standard form on 100,000 and 1,000,000 assignment-like records (the
// screen's ten grid columns, texts composed by get-text handlers as the screen's are), against a
// QSortFilterProxyModel over a model of the same display texts shown in a QTableView (the proxy
// filtering its source anew on every key, its quickest way to take a new text): texts typed
// key by key and erased key by key; each key is timed from the change of the box until the grid
// shows its result and is painted (a search in slices included). The target is the slowest key
// of each side. Also printed: the folding of the texts once per load (while the box has the
// focus, in slices) and the memory the folded texts take, the longest stretch without events
// during a key, the CPU of each side.
//
//   bench_filter [--rows 100000,1000000] [--rounds N]   (QT_QPA_PLATFORM defaults to offscreen)
#include "DataPacket.h"
#include "IncrementalFilter.h"
#include "TApplication.h"
#include "TClientDataSet.h"
#include "TDBSortGrid.h"
#include "TDataSource.h"
#include "TEdit.h"
#include "TField.h"
#include "TFocusManager.h"
#include "TfrmPadrao.h"

#include <sys/resource.h>

#include <QAbstractTableModel>
#include <QApplication>
#include <QHash>
#include <QHeaderView>
#include <QSortFilterProxyModel>
#include <QStringList>
#include <QTableView>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double cpuMs() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 +
           (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

const char* const kShown[] = {"CDINSCESTA",  "CDARVPROD",  "NMPRODUTO", "CDFISCOPERSN",
                              "GRUPOFISC",   "IDINTEREST", "DTINIVIG",  "DTFIMVIG",
                              "CDCSTIBSCBS", "CDCLASSTRIB"};
const char* const kHidden[] = {"NRINCIDCSOSN", "CDGRUPOFISC", "DSGRUPOFISC", "IDCSOSNINTEREST"};

DataPacket makePacket(int rows) {
    std::vector<PacketField> fields;
    for (const char* name : kShown) fields.push_back({QString::fromLatin1(name), 60});
    for (const char* name : kHidden) fields.push_back({QString::fromLatin1(name), 60});
    DataPacket p(std::move(fields));
    const char* names[] = {"Arroz Tio João 5kg", "Feijão carioca",  "",
                           "Açúcar cristal",     "Café Pilão 500g", "Óleo de soja",
                           "Farinha de mandioca"};
    const char* codes[] = {"101", "102", "900"};
    for (int i = 0; i < rows; ++i) {
        const size_t r = p.appendRow();
        p.setValue(r, 0, QStringLiteral("ISENTO%1").arg(i % 7));
        p.setValue(r, 1,
                   QStringLiteral("1.%1.%2")
                       .arg(i / 1000 % 100, 2, 10, QLatin1Char('0'))
                       .arg(i % 1000, 3, 10, QLatin1Char('0')));
        p.setValue(r, 2, QString::fromUtf8(names[i % 7]));
        p.setValue(r, 3, QString::fromLatin1(codes[i % 3]));
        if (i % 4 == 0) {
            p.setValue(r, 6, QStringLiteral("2026-%1-01").arg(1 + i % 12, 2, 10, QLatin1Char('0')));
            p.setValue(r, 7, QStringLiteral("2027-12-31"));
        }
        p.setValue(r, 8, QStringLiteral("000"));
        p.setValue(r, 9, QStringLiteral("000001"));
        p.setValue(r, 10, QString::number(i + 1));
        p.setValue(r, 11, QString::number(i % 40));
        p.setValue(r, 12, QStringLiteral("Grupo fiscal %1").arg(i % 40));
        p.setValue(r, 13, i % 2 ? QStringLiteral("S") : QStringLiteral("N"));
    }
    return p;
}

// Display texts composed the way the screen's handlers compose them.
void addHandlers(TClientDataSet& ds) {
    static const QHash<QString, QString> csosn = {
        {QStringLiteral("101"),
         QStringLiteral("101 - Tributada pelo Simples Nacional com permissão de crédito")},
        {QStringLiteral("102"),
         QStringLiteral("102 - Tributada pelo Simples Nacional sem permissão de crédito")},
        {QStringLiteral("900"), QStringLiteral("900 - Outros")}};
    ds.FieldByName("NMPRODUTO").OnGetText = [&ds](TField& f, QString& text, bool) {
        text = f.AsString().trimmed().isEmpty() && !ds.IsEmpty() ? QStringLiteral("Todos")
                                                                 : f.AsString();
    };
    ds.FieldByName("CDFISCOPERSN").OnGetText = [](TField& f, QString& text, bool) {
        text = csosn.value(f.AsString(), f.AsString());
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
    for (const char* date : {"DTINIVIG", "DTFIMVIG"})
        ds.FieldByName(QString::fromLatin1(date)).OnGetText = [](TField& f, QString& text, bool) {
            const QString iso = f.AsString();
            text = iso.size() == 10 ? iso.mid(8, 2) + u'/' + iso.mid(5, 2) + u'/' + iso.left(4)
                                    : QString();
        };
}

// The peer's model: the same display texts, each distinct text stored once.
class TextsModel : public QAbstractTableModel {
public:
    TextsModel(const TClientDataSet& ds, const std::vector<int>& fields) {
        columns_.resize(fields.size());
        QHash<QString, uint32_t> seen;
        for (int row = 0; row < ds.RecordCount(); ++row)
            for (size_t c = 0; c < fields.size(); ++c) {
                const QString text = ds.DisplayTextAt(row, fields[c]);
                auto it = seen.find(text);
                if (it == seen.end()) {
                    it = seen.insert(text, uint32_t(texts_.size()));
                    texts_.push_back(text);
                }
                columns_[c].push_back(*it);
            }
    }
    int rowCount(const QModelIndex& parent) const override {
        return parent.isValid() || columns_.empty() ? 0 : int(columns_[0].size());
    }
    int columnCount(const QModelIndex& parent) const override {
        return parent.isValid() ? 0 : int(columns_.size());
    }
    QVariant data(const QModelIndex& index, int role) const override {
        if (role != Qt::DisplayRole)
            return {};
        return texts_[columns_[size_t(index.column())][size_t(index.row())]];
    }

private:
    std::vector<std::vector<uint32_t>> columns_;
    std::vector<QString> texts_;
};

struct Keys {
    double worst = 0;
    double longestBlock = 0;
    double cpu = 0;
    int lastCount = -1;
};

// The texts as typed and erased: every prefix up, then down to nothing.
std::vector<QString> keystrokes(const QStringList& texts) {
    std::vector<QString> seq;
    for (const QString& text : texts) {
        for (int n = 1; n <= text.size(); ++n) seq.push_back(text.left(n));
        for (int n = text.size() - 1; n >= 0; --n) seq.push_back(text.left(n));
    }
    return seq;
}

class Form {
public:
    explicit Form(int rows) {
        ds_.SetData(makePacket(rows));
        addHandlers(ds_);
        for (const char* name : kHidden)
            ds_.FieldByName(QString::fromLatin1(name)).SetVisible(false);
        form_ = TApplication::CreateForm<TfrmPadrao>(nullptr);
        for (const char* name : kShown) form_->dbgPadrao->AddColumn(QString::fromLatin1(name), 90);
        form_->dtsPadrao->SetDataSet(&ds_);
        form_->resize(1000, 700);
        form_->Show();
        QApplication::processEvents();
    }
    ~Form() { delete form_; }
    TClientDataSet& dataSet() { return ds_; }
    std::vector<int> fields() const {
        std::vector<int> f;
        for (const char* name : kShown)
            f.push_back(ds_.FieldByName(QString::fromLatin1(name)).Index());
        return f;
    }

    // Focus on the box: the texts are folded in slices; returns how long until they all are.
    double prepare() {
        const auto start = Clock::now();
        form_->FocusManager().userMoveTo(form_->edtFiltro);
        while (form_->Filter().Preparing()) QApplication::processEvents();
        return msSince(start);
    }

    Keys type(const std::vector<QString>& seq) {
        Keys k;
        const double cpu0 = cpuMs();
        for (const QString& text : seq) {
            const auto start = Clock::now();
            form_->edtFiltro->SetText(text);
            k.longestBlock = std::max(k.longestBlock, msSince(start));
            while (form_->Filter().Pending()) {
                const auto turn = Clock::now();
                QApplication::processEvents();
                k.longestBlock = std::max(k.longestBlock, msSince(turn));
            }
            form_->dbgPadrao->viewport()->repaint();
            k.worst = std::max(k.worst, msSince(start));
        }
        k.cpu = cpuMs() - cpu0;
        k.lastCount = ds_.RecordCount();
        return k;
    }
    int count() const { return ds_.RecordCount(); }
    double textsMiB() const { return double(form_->Filter().memoryBytes()) / (1 << 20); }
    double recordsMiB() const { return double(ds_.memoryUsage()) / (1 << 20); }

private:
    TClientDataSet ds_{QStringLiteral("cdsCSOSN")};
    TfrmPadrao* form_ = nullptr;
};

class Peer {
public:
    Peer(const TClientDataSet& ds, const std::vector<int>& fields) : source_(ds, fields) {
        proxy_.setSourceModel(&source_);
        proxy_.setFilterCaseSensitivity(Qt::CaseInsensitive);
        proxy_.setFilterKeyColumn(-1);
        view_.verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
        view_.setModel(&proxy_);
        view_.resize(1000, 700);
        view_.show();
        QApplication::processEvents();
    }
    Keys type(const std::vector<QString>& seq) {
        Keys k;
        const double cpu0 = cpuMs();
        for (const QString& text : seq) {
            const auto start = Clock::now();
            // The proxy filters anew from its source and the view takes that as a reset: a
            // filter changed in place is mapped row range by row range, which takes seconds for
            // a result of scattered rows at 100,000 records and minutes at 1,000,000.
            proxy_.setSourceModel(nullptr);
            proxy_.setFilterFixedString(text);
            proxy_.setSourceModel(&source_);
            view_.viewport()->repaint();
            const double ms = msSince(start);
            k.worst = std::max(k.worst, ms);
            k.longestBlock = std::max(k.longestBlock, ms);
        }
        k.cpu = cpuMs() - cpu0;
        k.lastCount = proxy_.rowCount();
        return k;
    }
    int count(const QString& text) {
        proxy_.setSourceModel(nullptr);
        proxy_.setFilterFixedString(text);
        proxy_.setSourceModel(&source_);
        return proxy_.rowCount();
    }

private:
    TextsModel source_;
    QSortFilterProxyModel proxy_;
    QTableView view_;
};

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

void measure(int rows, int rounds) {
    std::printf("%d records: preparing...\n", rows);
    std::fflush(stdout);
    Form form(rows);
    Peer peer(form.dataSet(), form.fields());
    const double foldMs = form.prepare();
    // Texts the clerk types: a word of many records, a product code of few, an accented name.
    const QStringList texts{QStringLiteral("tributada"), QStringLiteral("1.23.45"),
                            QString::fromUtf8("feijão")};
    const std::vector<QString> seq = keystrokes(texts);
    // Both sides find the same records for an unaccented text.
    form.type({QStringLiteral("1.23.4")});
    if (form.count() != peer.count(QStringLiteral("1.23.4"))) {
        std::fprintf(stderr, "the sides disagree: %d and %d records\n", form.count(),
                     peer.count(QStringLiteral("1.23.4")));
        std::exit(1);
    }
    form.type({QString()});
    peer.count(QString());
    std::vector<double> ours, theirs, ratio, blocks, ourCpu, theirCpu;
    for (int i = 0; i < rounds; ++i) {
        const Keys o = form.type(seq);
        const Keys t = peer.type(seq);
        ours.push_back(o.worst);
        theirs.push_back(t.worst);
        ratio.push_back(o.worst / t.worst);
        blocks.push_back(o.longestBlock);
        ourCpu.push_back(o.cpu);
        theirCpu.push_back(t.cpu);
    }
    std::printf("%d records, %zu keys per round, %d rounds (medians):\n", rows, seq.size(), rounds);
    std::printf(
        "  folding the texts once per load (in slices, box focused): %.1f ms; the folded "
        "texts hold %.1f MiB beside the record set's %.1f MiB\n",
        foldMs, form.textsMiB(), form.recordsMiB());
    std::printf(
        "  filter box:             slowest key %8.1f ms, longest stretch without events "
        "%6.1f ms, CPU %8.1f ms\n",
        median(ours), median(blocks), median(ourCpu));
    std::printf("  QSortFilterProxyModel:  slowest key %8.1f ms, CPU %8.1f ms\n", median(theirs),
                median(theirCpu));
    const double r = median(ratio);
    std::printf("target filter_worst_key_%dk: %.2f (goal <= 0.5) %s\n", rows / 1000, r,
                r <= 0.5 ? "met" : "MISSED");
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QStringList sizes{QStringLiteral("100000"), QStringLiteral("1000000")};
    int rounds = 3;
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
