// Record-set layer figures on 100,000 realistic assignment rows (the 16 fields of cdsCSOSN),
// each measured side by side with its floor, ending with one "target" line per goal.
//
//   bench_data            every figure
//   bench_data --rss      only loads the packet (built in a child process, read as an
//                         answer arriving in pieces) and prints the
//                         resident memory before, at its peak during decode and load, and
//                         after; under /usr/bin/time -v the maximum resident size reported is
//                         the child's, which builds the rows

#include "CsosnFields.h"
#include "PacketCodec.h"
#include "TClientDataSet.h"

#include <QCollator>
#include <QCollatorSortKey>
#include <QLocale>
#include <QString>
#include <QTemporaryDir>

#include <simdjson.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

// Builds one repeatable set of rows, turns it into a packet and its JSON, and times the record set
// against floors: a SQLite read, a stable sort of collation keys, its own decode time, and the
// same change made on a small set. The ratios collect in a list that main prints last as met or
// MISSED. Memory needs a heap that no earlier step has grown, so main runs its own binary again
// with --rss, and that process prints its own target lines. Inside main's big block the steps
// share one record set and one JSON text, so their order matters: load, encode, sort, drop the
// index, reload, measure.
constexpr int kRows = 100000;

using Row = std::vector<std::optional<std::string>>;

// Assignments as a company would have them: a few companies and registrations, thousands of
// products with Portuguese names (accents, mixed case), a tenth without product, groups.
std::vector<Row> makeRows(int count) {
    // The fixed seed makes every call with the same count return the same rows. main depends on
    // this: it builds the JSON from one call and the SQLite floor from another, and both must hold
    // equal values. Adding, removing or moving a pick() shifts all later draws and so changes the
    // whole data set.
    std::mt19937 rng(20240611);
    // Gives 0 to n - 1; n must be above zero, because it is the divisor.
    auto pick = [&](int n) { return int(rng() % unsigned(n)); };
    const char* kinds[] = {"Arroz",        "Feijão",           "Açúcar",    "Café",
                           "Óleo de soja", "Farinha de trigo", "Macarrão",  "Leite UHT",
                           "Água mineral", "Refrigerante",     "Cerveja",   "Sabão em pó",
                           "Detergente",   "Biscoito",         "Chocolate", "Pão de forma",
                           "Manteiga",     "Queijo muçarela",  "Presunto",  "Sal refinado"};
    const char* brands[] = {"Tio João", "Camil",   "União",   "Pilão",   "Liza",   "Dona Benta",
                            "Renata",   "Itambé",  "Crystal", "Guaraná", "Brahma", "Omo",
                            "Ypê",      "Marilan", "Garoto",  "Pullman"};
    const char* sizes[] = {"1kg", "5kg", "500g",  "250g",     "900ml",
                           "1L",  "2L",  "350ml", "pct 12un", "cx 24un"};
    const char* groups[] = {"Alimentos básicos", "Bebidas",     "Higiene e limpeza",
                            "Laticínios",        "Frios",       "Substituição tributária",
                            "Isentos",           "Cesta básica"};
    const QStringList& csosn = CsosnFields::validCodes();
    std::vector<Row> rows;
    rows.reserve(size_t(count));
    for (int i = 0; i < count; ++i) {
        // All fields start as empty optionals; one that no branch below fills stays null in the
        // packet and in SQLite.
        Row r(CsosnFields::Count);
        // With 8000 products, 100,000 rows repeat each one about a dozen times, so the sort by
        // name meets many equal keys.
        const int product = pick(8000);
        const bool allProducts = pick(10) == 0;
        const int group = pick(12);  // 8 groups, 4 in 12 without a group
        char buf[64];
        r[0] = "N";
        r[1] = std::to_string(i + 1);
        // One draw fills both fields, so they agree within a row.
        const char dir = pick(2) ? 'S' : 'E';
        r[2] = std::string(1, dir);
        r[3] = std::string(1, dir);
        std::snprintf(buf, sizeof buf, "%02d", 1 + pick(20));
        r[4] = buf;
        std::snprintf(buf, sizeof buf, "%02d", 1 + pick(4));
        r[5] = buf;
        // Four rows in five get a number. It starts at 100000000, so it has nine digits without
        // padding, and its top, 999999999, still fits an int.
        if (pick(5)) {
            std::snprintf(buf, sizeof buf, "%09d", 100000000 + pick(900000000));
            r[6] = buf;
        } else {
            r[6] = "ISENTO";
        }
        // These three fields are set together or stay null together. Product 4321 gives
        // "2.53.4321" (1 + 4321 % 9, 4321 % 97, then the product, as %03d is only a minimum width)
        // and the code "0000004421".
        if (!allProducts) {
            std::snprintf(buf, sizeof buf, "%d.%02d.%03d", 1 + product % 9, product % 97, product);
            r[7] = buf;
            std::snprintf(buf, sizeof buf, "%010d", 100 + product);
            r[8] = buf;
            // The product number is split like digits of mixed base: 20 kinds, then 16 brands,
            // then 10 sizes, which makes 3200 names before they repeat. Product 4321 takes kind 1,
            // brand 216 % 16 = 8 and size 13 % 10 = 3: "Feijão Crystal 250g".
            r[9] = std::string(kinds[product % 20]) + " " + brands[(product / 20) % 16] + " " +
                   sizes[(product / 320) % 10];
            // A third of the products get capitals, so the ordering has mixed case to deal with.
            // The cast to unsigned char is required: bytes of accented letters may be negative as
            // char, which toupper does not accept.
            if (product % 3 == 0)
                for (char& c : *r[9])
                    c = char(
                        std::toupper(static_cast<unsigned char>(c)));  // ASCII only: accents stay
        }
        // The list of codes must not be empty, or pick would divide by zero.
        r[10] = csosn[pick(int(csosn.size()))].toStdString();
        // Values 8 to 11 match no entry of groups, so fields 11, 12 and 14 stay null for about a
        // third of the rows.
        if (group < 8) {
            std::snprintf(buf, sizeof buf, "%03d", group + 1);
            r[11] = buf;
            r[12] = groups[group];
            // buf still holds the three-digit group number written for field 11. The cut counts
            // bytes, not letters: "001 - Alimentos básicos" becomes "001 - Alimentos bás", where á
            // takes two of the 20. None of the present names is cut inside an accented letter;
            // check this when adding one.
            r[14] = (std::string(buf) + " - " + groups[group]).substr(0, 20);
        }
        const bool inter = pick(3) == 0;
        r[13] = inter ? "S" : "N";
        r[15] = inter ? "Sim" : "Não";
        rows.push_back(std::move(r));
    }
    return rows;
}

// Copies the rows field by field in the order of CsosnFields. An empty optional is skipped rather
// than stored as an empty string, which keeps null and empty apart.
DataPacket toPacket(const std::vector<Row>& rows) {
    DataPacket p(CsosnFields::packetFields());
    for (const Row& row : rows) {
        const size_t r = p.appendRow();
        for (int f = 0; f < CsosnFields::Count; ++f)
            if (row[size_t(f)])
                p.setValue(r, f, std::string_view(*row[size_t(f)]));
    }
    return p;
}

// Takes names and sizes from the same list as toPacket, so the record set and the packet agree on
// their columns. Each caller here declares the fields before it loads data.
void declareFields(TClientDataSet& ds) {
    for (const PacketField& f : CsosnFields::packetFields()) ds.AddField(f.name, f.size);
}

// Uses the steady clock, so a change of the system time during a run cannot distort the result.
double seconds(const std::function<void()>& run) {
    const auto t0 = std::chrono::steady_clock::now();
    run();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Median of several runs; `prepare` (not timed) runs before each.
double median(int runs, const std::function<void()>& run,
              const std::function<void()>& prepare = {}) {
    std::vector<double> t;
    for (int i = 0; i < runs; ++i) {
        // An empty std::function tests false, so callers without a preparation step simply leave
        // it out.
        if (prepare)
            prepare();
        t.push_back(seconds(run));
    }
    // With 9 runs this picks the fifth smallest, so a slow first run with cold caches has little
    // weight. An even count would give the upper of the two middle values; runs must be at least
    // 1.
    std::sort(t.begin(), t.end());
    return t[t.size() / 2];
}

// The key must include the colon, as in "VmHWM:". stol skips the blanks after it and stops before
// the unit, so "VmHWM:   123456 kB" gives 123456. A key that is not found gives -1.
long statusKb(const char* key) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(key, 0) == 0)
            return std::stol(line.substr(std::strlen(key)));
    return -1;
}

// Same reading as statusKb, fixed to VmRSS; the 6 is the length of that prefix.
long rssKb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    return -1;
}

// SQLITE_ROW and SQLITE_DONE also count as success, so the same helper can check sqlite3_step.
// Anything else ends the process, since a partly filled floor would give meaningless ratios.
void check(int rc, sqlite3* db, const char* what) {
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
        std::fprintf(stderr, "sqlite %s: %s\n", what, sqlite3_errmsg(db));
        std::exit(1);
    }
}

// The floor: the same values in a SQLite table, read with the C API and copied out into one
// arena with a cell per value (the least a reader can do to hold them).
struct SqliteFloor {
    sqlite3* db = nullptr;
    explicit SqliteFloor(const std::string& path, const std::vector<Row>& rows) {
        check(sqlite3_open(path.c_str(), &db), db, "open");
        std::string create = "CREATE TABLE CSOSN (";
        std::string insert = "INSERT INTO CSOSN VALUES (";
        for (int f = 0; f < CsosnFields::Count; ++f) {
            create += std::string(f ? ", " : "") + CsosnFields::name(f).toStdString() +
                      " VARCHAR(" + std::to_string(CsosnFields::size(f)) + ")";
            insert += f ? ", ?" : "?";
        }
        check(sqlite3_exec(db, (create + ")").c_str(), nullptr, nullptr, nullptr), db, "create");
        // One transaction around all inserts; otherwise each row would be committed by itself, and
        // preparing the file would take far longer.
        check(sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr), db, "begin");
        sqlite3_stmt* st = nullptr;
        check(sqlite3_prepare_v2(db, (insert + ")").c_str(), -1, &st, nullptr), db, "prepare");
        for (const Row& row : rows) {
            for (int f = 0; f < CsosnFields::Count; ++f) {
                // SQLITE_STATIC means SQLite keeps the pointer instead of copying the text, which
                // is valid because rows outlives the step. The explicit null matters: bindings
                // survive sqlite3_reset, so without it a row with no product would repeat the
                // previous row's name. Parameters count from 1, hence f + 1.
                if (row[size_t(f)])
                    sqlite3_bind_text(st, f + 1, row[size_t(f)]->data(),
                                      int(row[size_t(f)]->size()), SQLITE_STATIC);
                else
                    sqlite3_bind_null(st, f + 1);
            }
            check(sqlite3_step(st), db, "insert");
            // A statement must be reset before new values can be bound to it.
            sqlite3_reset(st);
        }
        sqlite3_finalize(st);
        check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db, "commit");
    }
    ~SqliteFloor() { sqlite3_close(db); }

    // Fills the caller's buffers and returns the number of rows. Clearing the vector keeps its
    // capacity, and the string does so in practice, so runs after the first mostly measure reading
    // and copying rather than growth of the buffers.
    size_t read(std::string& arena, std::vector<DataPacket::Cell>& cells) {
        arena.clear();
        cells.clear();
        sqlite3_stmt* st = nullptr;
        check(sqlite3_prepare_v2(db, "SELECT * FROM CSOSN", -1, &st, nullptr), db, "select");
        size_t rows = 0;
        // The loop also stops on an error, which is why main compares the returned count with
        // kRows.
        while (sqlite3_step(st) == SQLITE_ROW) {
            for (int f = 0; f < CsosnFields::Count; ++f) {
                // A null pointer here stands for SQL NULL. It still gets a cell, so the value of
                // row r and field f is always at r * Count + f.
                const unsigned char* text = sqlite3_column_text(st, f);
                if (!text) {
                    cells.push_back(DataPacket::Cell{});
                    continue;
                }
                const int n = sqlite3_column_bytes(st, f);
                // The cell is made before the text is appended, so arena.size() is the start of
                // the value: with 10 bytes already held, "Sim" becomes offset 10, length 3.
                // Offsets are 32 bits wide, which limits the arena to 4 GB.
                cells.push_back(DataPacket::Cell{uint32_t(arena.size()), uint32_t(n)});
                arena.append(reinterpret_cast<const char*>(text), size_t(n));
            }
            ++rows;
        }
        sqlite3_finalize(st);
        return rows;
    }
};

// One ratio and its upper limit: lower is better, and equal to the goal still counts as met.
struct Target {
    std::string name;
    double measured;
    double goal;
    std::string unit;
};

}  // namespace

// Resident memory of a load measured in a clean process, the way the host loads an answer: the
// GetCSOSN answer carrying the packet (written by a child process, whose freed rows would
// otherwise stay resident here) is read in pieces, as they come off a socket, decoded as they
// arrive and loaded into a record set. The answer is never held whole, as in the host. Prints
// the settled growth and the peak against the size of the answer's text.
void measureMemory() {
    QTemporaryDir dir;
    // The path is fixed before the fork, so parent and child use the same file.
    const std::string path = dir.filePath("answer.json").toStdString();
    if (const pid_t child = fork(); child == 0) {
        PacketCodec::ServerResult result;
        result.ok = true;
        result.data = toPacket(makeRows(kRows));
        std::string answer = "{\"jsonrpc\":\"2.0\",\"id\":1,\"result\":";
        PacketCodec::appendEncoded(answer, result, 1);
        answer += '}';
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file. That has to happen before _exit, which flushes nothing.
        std::ofstream(path, std::ios::binary) << answer;
        // Leaving through _exit skips the destructor of dir, which would delete the directory
        // before the parent has read the answer.
        _exit(0);
    } else {
        int status = 0;
        // The file is complete only once the child has ended.
        waitpid(child, &status, 0);
    }
    std::ifstream in(path, std::ios::binary);
    // The size is needed up front: it goes to the decoder and is the divisor of all ratios below.
    in.seekg(0, std::ios::end);
    const size_t jsonSize = size_t(in.tellg());
    in.seekg(0);
    std::vector<char> piece(16 * 1024);  // what one read of a socket brings
    // Taken after the read buffer exists and before the record set does, so the growth covers the
    // record set and the decoder but not the buffer.
    const long rssStart = rssKb();
    // The peak from here on: the answer arrives and the record set loads it.
    std::ofstream("/proc/self/clear_refs") << "5";
    TClientDataSet ds;
    declareFields(ds);
    {
        // The block ends the life of the decoder and the result before the settled figure is read;
        // their memory then counts towards the peak only.
        PacketCodec::AnswerDecoder decoder(nullptr, jsonSize);
        // The last read is usually short and sets the fail state, yet gcount() still reports its
        // bytes. An answer of 40,000 bytes arrives as 16384, 16384 and 7232; the next read brings
        // 0 and ends the loop.
        while (in.read(piece.data(), std::streamsize(piece.size())) || in.gcount() > 0)
            decoder.feed(std::string_view(piece.data(), size_t(in.gcount())));
        PacketCodec::ServerResult result = decoder.finish();
        ds.SetData(std::move(*result.data));
    }
    const long rssLoaded = rssKb();
    // VmHWM is the highest resident size since the write to clear_refs above; without that reset
    // it could include a peak from before the load.
    const long rssPeak = statusKb("VmHWM:");
    std::printf("answer %.1f MB; resident before it arrives %ld kB, after loading it %ld kB\n",
                double(jsonSize) / 1e6, rssStart, rssLoaded);
    std::printf(
        "record set memoryUsage %.1f MB = %.2fx packet; resident growth %.1f MB = %.2fx packet"
        "\n",
        double(ds.memoryUsage()) / 1e6, double(ds.memoryUsage()) / double(jsonSize),
        double(rssLoaded - rssStart) / 1e3,
        double(rssLoaded - rssStart) * 1024.0 / double(jsonSize));
    // /proc counts in units of 1024 bytes and jsonSize in bytes, hence the factor: growth of
    // 50,000 kB for an answer of 25,600,000 bytes is 2.00x.
    const double peak = double(rssPeak - rssStart) * 1024.0 / double(jsonSize);
    std::printf("peak during decode and load %ld kB: growth %.1f MB = %.2fx packet\n", rssPeak,
                double(rssPeak - rssStart) / 1e3, peak);
    std::printf("target load_peak_vs_packet: %.2fx (goal <= 2.5x) %s\n", peak,
                peak <= 2.5 ? "met" : "MISSED");
    const double settled = double(rssLoaded - rssStart) * 1024.0 / double(jsonSize);
    std::printf("target load_settled_vs_packet: %.2fx (goal <= 2.0x) %s\n", settled,
                settled <= 2.0 ? "met" : "MISSED");
}

int main(int argc, char** argv) {
    const bool rssOnly = argc > 1 && std::strcmp(argv[1], "--rss") == 0;
    if (rssOnly) {
        measureMemory();
        return 0;
    }

    // Only the JSON text outlives this block; the rows and the packet it came from are freed
    // before timing starts.
    std::string json;
    {
        const std::vector<Row> rows = makeRows(kRows);
        json = PacketCodec::encode(toPacket(rows));
    }
    const double jsonMb = double(json.size()) / 1e6;

    std::printf("packet: %d rows x 16 fields, %.1f MB of JSON\n\n", kRows, jsonMb);
    std::vector<Target> targets;

    // 1. Decode and load vs SQLite.
    {
        QTemporaryDir dir;
        const std::vector<Row> rows = makeRows(kRows);
        SqliteFloor floorDb(dir.filePath("floor.db").toStdString(), rows);
        std::string arena;
        std::vector<DataPacket::Cell> cells;
        size_t got = 0;
        // The buffers and the count live outside the timed function, so that the runs reuse them
        // and the count can be checked afterwards.
        const double tFloor = median(9, [&] { got = floorDb.read(arena, cells); });
        if (got != size_t(kRows))
            return 1;
        SqliteFloor memoryDb(":memory:", rows);
        const double tMemoryDb = median(9, [&] { got = memoryDb.read(arena, cells); });

        TClientDataSet ds;
        declareFields(ds);
        const double tLoad = median(9, [&] { ds.SetDataJson(json); });
        // Nine loads in a row must leave the rows of one packet, not add up.
        if (ds.RecordCount() != kRows)
            return 1;
        std::printf(
            "SQLite C API read, 100,000 x 16 values into memory:  %7.1f ms  (file; %.1f ms from "
            ":memory:)\n",
            tFloor * 1e3, tMemoryDb * 1e3);
        // The codec's choice: the same walk over the rows with simdjson's DOM and On-Demand APIs.
        {
            // simdjson reads a little beyond the end of its input, so it needs a padded copy. The
            // copy is made once, outside the timed part.
            const simdjson::padded_string padded(json);
            // Both parsers are kept across the runs, so their internal buffers are reused.
            simdjson::dom::parser dom;
            simdjson::ondemand::parser od;
            // Generic, because the two APIs return different array types. It makes the same arena
            // and cells as SqliteFloor::read, which keeps the figures comparable.
            auto walk = [&](auto&& rowsArray) {
                arena.clear();
                cells.clear();
                for (auto row : rowsArray)
                    for (auto v : row.get_array()) {
                        if (v.is_null()) {
                            cells.push_back(DataPacket::Cell{});
                            continue;
                        }
                        const std::string_view sv = v.get_string();
                        cells.push_back(
                            DataPacket::Cell{uint32_t(arena.size()), uint32_t(sv.size())});
                        arena.append(sv);
                    }
            };
            const double tDom = median(9, [&] { walk(dom.parse(padded)["rows"].get_array()); });
            const double tOd = median(9, [&] {
                // The document needs a name of its own: On-Demand parses while the rows are
                // walked, so it must live until walk returns.
                auto doc = od.iterate(padded);
                walk(doc["rows"].get_array());
            });
            std::printf(
                "codec choice, rows walked into an arena: simdjson DOM %.1f ms, On-Demand %.1f "
                "ms\n",
                tDom * 1e3, tOd * 1e3);
        }
        std::printf(
            "decode + load into TClientDataSet (SetDataJson):      %7.1f ms  ratio to SQLite "
            "%.2f\n",
            tLoad * 1e3, tLoad / tFloor);
        targets.push_back({"decode_load_vs_sqlite", tLoad / tFloor, 1.0, "x"});

        // 2. Encode back to a packet.
        std::string out;
        const double tGetData = median(9, [&] { (void)ds.GetData(); });
        const double tEncode = median(9, [&] { out = ds.GetDataJson(); });
        // Checks the round trip byte for byte. A difference only prints a warning; the timings
        // still count.
        if (out != json)
            std::printf("warning: the encoded packet differs from the loaded one\n");
        std::printf("GetData (packet of the record set):                   %7.1f ms\n",
                    tGetData * 1e3);
        std::printf(
            "GetData + encode (GetDataJson):                       %7.1f ms  (%.0f MB/s) ratio to "
            "decode+load %.2f\n",
            tEncode * 1e3, jsonMb / tEncode, tEncode / tLoad);
        targets.push_back({"encode_vs_decode", tEncode / tLoad, 1.5, "x"});

        // 3. Ordering by product name vs std::stable_sort of the same values with the same keys.
        const int name = ds.FieldByName("NMPRODUTO").Index();
        std::vector<std::string> names;
        for (int r = 0; r < ds.RecordCount(); ++r) {
            // Rows without a product give an empty string, so the baseline sorts as many entries
            // as the record set has records.
            const auto v = ds.ValueAt(r, name);
            names.push_back(v ? v->toStdString() : std::string());
        }
        QCollator collator{QLocale(QLocale::Portuguese, QLocale::Brazil)};
        // Building the keys is part of the timed work. Each key holds the collation result for its
        // name, so the comparisons inside the sort need no further collation.
        const double tBaseline = median(5, [&] {
            std::vector<QCollatorSortKey> keys;
            keys.reserve(names.size());
            for (const std::string& s : names)
                keys.push_back(collator.sortKey(QString::fromUtf8(s.data(), qsizetype(s.size()))));
            std::stable_sort(keys.begin(), keys.end(),
                             [](const QCollatorSortKey& a, const QCollatorSortKey& b) {
                                 return a.compare(b) < 0;
                             });
        });
        // The untimed step removes the index before each run, so that no run starts from records
        // already ordered by name.
        const double tSort = median(
            5, [&] { ds.SetIndexFieldNames("NMPRODUTO"); }, [&] { ds.SetIndexFieldNames(""); });
        std::printf("std::stable_sort of 100,000 QCollator keys (pt_BR), keys built: %6.1f ms\n",
                    tBaseline * 1e3);
        std::printf(
            "SetIndexFieldNames(\"NMPRODUTO\"):                      %7.1f ms  ratio %.2f\n",
            tSort * 1e3, tSort / tBaseline);
        targets.push_back({"sort_vs_stable_sort", tSort / tBaseline, 2.0, "x"});
        ds.SetIndexFieldNames("");

        // 5. Memory of the loaded record set.
        ds.SetDataJson(json);
        const double mem = double(ds.memoryUsage());
        std::printf("memory of the loaded record set: %.1f MB for %.1f MB of JSON: %.2fx\n",
                    mem / 1e6, jsonMb, mem / double(json.size()));
        targets.push_back({"memory_vs_packet", mem / double(json.size()), 2.0, "x"});
    }

    // 4. One post + GetDelta + MergeChangeLog, on 1,000 and on 100,000 records.
    {
        // Returns the seconds one change takes, through the whole cycle of edit or insert, post,
        // delta and merge, on a set that starts with the given number of records.
        auto perChange = [&](int records, bool insert) {
            TClientDataSet ds;
            declareFields(ds);
            const std::vector<Row> rows = makeRows(records);
            ds.SetData(toPacket(rows));
            // Starts in the middle, so that the position is not a favourable end of the set.
            ds.SetRecNo(records / 2);
            TField& nm = ds.FieldByName("NMPRODUTO");
            TField& cd = ds.FieldByName("CDFISCOPERSN");
            const int reps = 2000;
            size_t deltaBytes = 0;
            int k = 0;
            const double t = median(7, [&] {
                for (int i = 0; i < reps; ++i) {
                    if (insert) {
                        ds.Insert();
                        nm.SetAsString(QStringLiteral("Produto novo"));
                    } else {
                        ds.Edit();
                        // The counter lives outside the timed function and keeps rising over all
                        // seven runs, so each edit really changes the name.
                        nm.SetAsString(QStringLiteral("Arroz Tio João 5kg %1").arg(++k));
                    }
                    cd.SetAsString(QStringLiteral("102"));
                    ds.Post();
                    deltaBytes += PacketCodec::encode(ds.GetDelta()).size();
                    // Merging after each post keeps the delta to a single change; otherwise every
                    // later GetDelta would carry the earlier ones too, and the time would grow
                    // with the repetitions.
                    ds.MergeChangeLog();
                }
            });
            // A run of 0.02 s over 2000 changes comes to 10 us each.
            return t / reps;
        };
        // A ratio near 1 between the two sizes means that the cost of a change does not depend on
        // the number of records.
        const double edit1k = perChange(1000, false), edit100k = perChange(100000, false);
        const double ins1k = perChange(1000, true), ins100k = perChange(100000, true);
        std::printf(
            "edit + post + GetDelta(+encode) + MergeChangeLog: %.2f us on 1,000, %.2f us on "
            "100,000 records: %.2fx\n",
            edit1k * 1e6, edit100k * 1e6, edit100k / edit1k);
        std::printf(
            "insert + post + GetDelta(+encode) + MergeChangeLog: %.2f us on 1,000, %.2f us on "
            "100,000 records: %.2fx\n",
            ins1k * 1e6, ins100k * 1e6, ins100k / ins1k);
        targets.push_back({"changelog_edit_100k_vs_1k", edit100k / edit1k, 2.0, "x"});
        targets.push_back({"changelog_insert_100k_vs_1k", ins100k / ins1k, 2.0, "x"});
    }

    std::printf("\n");
    // 6. Peak and settled memory of a load, in a fresh process of its own (a fork of this one
    // would reuse the heap this one already grew, and flatter the figures).
    std::fflush(stdout);
    if (const pid_t child = fork(); child == 0) {
        // /proc/self/exe starts this same binary wherever it lies. The argument list must end with
        // a null of pointer type, hence the cast.
        execl("/proc/self/exe", argv[0], "--rss", static_cast<char*>(nullptr));
        // Reached only if execl fails.
        _exit(127);
    } else {
        int status = 0;
        // Waiting puts the child's memory targets before the list below, which does not contain
        // them.
        waitpid(child, &status, 0);
    }

    for (const Target& t : targets)
        std::printf("target %s: %.2f%s (goal <= %.1f%s) %s\n", t.name.c_str(), t.measured,
                    t.unit.c_str(), t.goal, t.unit.c_str(),
                    t.measured <= t.goal ? "met" : "MISSED");
    // A MISSED target does not change the exit status; only a wrong row count above returns 1.
    return 0;
}
