/*
 * Turns the lines of a CSV exported from the screen into changes to the stored CSOSN assignments,
 * and reports how each line turned out. CsosnImport::run drives it all: a bad filter or heading
 * raises and ends the import, while a bad data line is marked in error and the rest go on. Each
 * Line is read, matched to a stored row by key and window, swept for overlaps and then put to the
 * writer, and any of these steps can turn it into an error. The order matters, because each step
 * skips the lines that an earlier one failed. The delta is applied only when apply is set and no
 * line is in error.
 */
#include "CsosnImport.h"

#include "CsosnFields.h"
#include "CsosnReader.h"
#include "CsosnWriter.h"
#include "CsvFile.h"
#include "Exception.h"
#include "ExportColumns.h"
#include "ImportReport.h"
#include "RdmCSOSN.h"
#include "Store.h"
#include "ValidityDate.h"

#include <QHash>
#include <QSet>
#include <QStringList>
#include <algorithm>
#include <array>
#include <optional>
#include <vector>

namespace {

namespace F = CsosnFields;
namespace R = ImportReport;
using Column = ExportColumns::Column;

[[noreturn]] void refuse(const QString& message) {
    throw Exception(message);
}

QString fromUtf8(std::string_view s) {
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

// The heading is looked for among the file's first records (a title line or two may come
// before it).
constexpr size_t kHeadingSearch = 10;

// One data line of the file, as read and as it turned out.
struct Line {
    // Taken from the CSV record's line, not from the position in the vector, so messages and the
    // report point at the place the user sees in the file.
    int number = 0;
    // The values the store would keep (product: CDPRODUTO; nothing: no value).
    QString registration;
    // Kept as typed, even when no product matches, so that the report can show the code that was
    // refused.
    QString tree;  // the product's tree code as the file gives it
    std::optional<QString> product, group;
    QString interstate;
    QString csosn;
    std::optional<QString> start, end, cst, classTrib;
    QString situation;
    QString reason;
    int stored = -1;  // the row of the stored assignment it matches
    int change = -1;  // its change in the delta

    bool failed() const { return situation == R::kError; }
    // Replaces whatever situation and reason the line had, so an insertion's "nova: ..." text
    // gives way to the error. Callers test failed() first where an earlier error must keep its own
    // reason.
    void fail(const QString& why) {
        situation = R::kError;
        reason = why;
    }
};

// The key of an assignment within the filter, without and with its window.
QString keyOf(const QString& registration, const std::optional<QString>& product,
              const std::optional<QString>& group, const QString& interstate) {
    // The separator U+001F keeps neighbouring parts apart: product "12" with group "3" and product
    // "1" with group "23" would otherwise give the same text. An absent product or group leaves an
    // empty slot, so a line without one meets the stored rows without one.
    return registration + u'\x1f' + product.value_or(QString()) + u'\x1f' +
           group.value_or(QString()) + u'\x1f' + interstate;
}
QString windowKeyOf(const QString& key, const std::optional<QString>& start,
                    const std::optional<QString>& end) {
    // An open start or end also becomes an empty slot, so two windows match only when both bounds
    // are equal or both are absent.
    return key + u'\x1f' + start.value_or(QString()) + u'\x1f' + end.value_or(QString());
}

// Null and blank both come back as nothing, so a stored blank compares equal to a missing value
// and is not reported as a change. Text that is not blank is returned untrimmed.
std::optional<QString> optionalText(const DataPacket& rows, size_t row, int field) {
    if (rows.isNull(row, field))
        return std::nullopt;
    const QString text = rows.text(row, field);
    if (text.trimmed().isEmpty())
        return std::nullopt;
    return text;
}

QString shown(const std::optional<QString>& code) {
    return code ? *code : QStringLiteral("(nenhum)");
}

// What an alteration changes, as the report says it.
QString changesOf(const Line& line, const DataPacket& stored) {
    // Needs a matched line: with stored at -1 the cast would give a huge row number. The key and
    // window are not compared, since the match already made them equal.
    const size_t row = size_t(line.stored);
    QStringList parts;
    const QString csosn = stored.text(row, F::CDFISCOPERSN);
    if (csosn != line.csosn)
        parts << QStringLiteral("CSOSN de %1 para %2").arg(csosn, line.csosn);
    const std::optional<QString> cst = optionalText(stored, row, F::CDCSTIBSCBS);
    if (cst != line.cst)
        parts << QStringLiteral("CST IBS/CBS de %1 para %2").arg(shown(cst), shown(line.cst));
    const std::optional<QString> classTrib = optionalText(stored, row, F::CDCLASSTRIB);
    if (classTrib != line.classTrib)
        parts << QStringLiteral("classificação tributária de %1 para %2")
                     .arg(shown(classTrib), shown(line.classTrib));
    // An empty result is meaningful: run() takes it to mean that the line changes nothing. With
    // CSOSN 102 stored and 500 in the line, and the rest equal, the result is "CSOSN de 102 para
    // 500".
    return parts.join(QStringLiteral("; "));
}

QString insertionOf(const Line& line) {
    QStringList parts{QStringLiteral("CSOSN %1").arg(line.csosn)};
    if (line.cst)
        parts << QStringLiteral("CST IBS/CBS %1").arg(*line.cst);
    if (line.classTrib)
        parts << QStringLiteral("classificação tributária %1").arg(*line.classTrib);
    return QStringLiteral("nova: ") + parts.join(QStringLiteral("; "));
}

// The references of the filter's company that lines name, read once.
struct References {
    QSet<QString> registrations;
    // The exact code is tried before the reduced one, so a code that is stored just as typed wins
    // over another product whose letters and digits happen to agree.
    QHash<QString, QString> productByTree;  // CDARVPROD -> CDPRODUTO
    // The same by the tree code's letters and digits alone: the grid shows the code through the
    // host's product mask ("101001" as "1.01.001"), which the store keeps without its literals.
    QHash<QString, QString> productByTyped;
    QSet<QString> groups;

    std::optional<QString> productOf(const QString& tree) const {
        if (const auto found = productByTree.constFind(tree); found != productByTree.constEnd())
            return *found;
        if (const auto found = productByTyped.constFind(typed(tree));
            found != productByTyped.constEnd())
            return *found;
        return std::nullopt;
    }
    // Both sides go through this: the stored codes when the hash is filled and the file's code
    // when it is looked up. "1.01.001" and "101001" both reduce to "101001" and so meet.
    static QString typed(const QString& code) {
        QString letters;
        for (QChar c : code)
            if (c.isLetterOrNumber())
                letters += c;
        return letters;
    }
};

// Reads the tables once so that readLine looks codes up in memory instead of querying for every
// line. Only the registrations are limited to the company; products and fiscal groups are read
// whole.
References referencesOf(Store& store, const QString& company) {
    References r;
    const std::string companyText = company.toStdString();
    store.select(QStringLiteral("SELECT CDINSCESTA FROM INSCRESTAD WHERE CDEMPRESA = ?"),
                 {companyText}, [&](const SqlRow& row) {
                     if (const auto v = row.value(0))
                         r.registrations.insert(fromUtf8(*v));
                 });
    // A tree code named by two products (an older database) stands for the first of them.
    store.select(
        QStringLiteral("SELECT CDARVPROD, CDPRODUTO FROM PRODUTO WHERE CDARVPROD IS NOT NULL "
                       "ORDER BY CDPRODUTO"),
        {}, [&](const SqlRow& row) {
            // The contains() tests below work with the ORDER BY: QHash::insert would replace an
            // existing entry and leave the last product, not the first.
            const auto tree = row.value(0);
            const auto code = row.value(1);
            if (!tree || !code)
                return;
            const QString treeText = fromUtf8(*tree);
            if (!r.productByTree.contains(treeText))
                r.productByTree.insert(treeText, fromUtf8(*code));
            // Tested apart from the exact code, because two different tree codes can reduce to the
            // same letters and digits; the lowest CDPRODUTO then keeps the reduced form.
            if (const QString typed = References::typed(treeText);
                !r.productByTyped.contains(typed))
                r.productByTyped.insert(typed, fromUtf8(*code));
        });
    store.select(QStringLiteral("SELECT CDGRUPOFISC FROM GRUPOFISCAL"), {}, [&](const SqlRow& row) {
        if (const auto v = row.value(0))
            r.groups.insert(fromUtf8(*v));
    });
    return r;
}

long long countOf(Store& store, const QString& sql, std::initializer_list<SqlArg> args) {
    // Stays 0 if the statement gives no row, which callers read as "not stored".
    long long n = 0;
    store.select(sql, args, [&](const SqlRow& row) { n = row.number(0); });
    return n;
}

// The filter as every line takes it: a company, registration, direction and operation type
// that are stored.
void checkFilter(Store& store, const CsosnImport::Filter& filter) {
    const std::string company = filter.company.toStdString();
    const std::string registration = filter.registration.toStdString();
    const std::string direction = filter.direction.toStdString();
    const std::string operation = filter.operationType.toStdString();
    // Comes before the queries and settles the direction as E or S, which the last message relies
    // on when it chooses between "entrada" and "saída".
    if (filter.direction != u"E" && filter.direction != u"S")
        refuse(QStringLiteral("Valor \"%1\" inválido para entrada/saída: use E (entrada) ou S "
                              "(saída).")
                   .arg(filter.direction));
    if (!countOf(store, QStringLiteral("SELECT COUNT(*) FROM EMPRESA WHERE CDEMPRESA = ?"),
                 {company}))
        refuse(QStringLiteral("Empresa %1 não cadastrada.").arg(filter.company));
    // The value for all registrations is not a stored registration, so it skips the lookup.
    if (filter.registration != RdmCSOSN::kAllRegistrations &&
        !countOf(store,
                 QStringLiteral(
                     "SELECT COUNT(*) FROM INSCRESTAD WHERE CDEMPRESA = ? AND CDINSCESTA = ?"),
                 {company, registration}))
        refuse(QStringLiteral("Inscrição estadual %1 não cadastrada para a empresa %2.")
                   .arg(filter.registration, filter.company));
    if (!countOf(store,
                 QStringLiteral(
                     "SELECT COUNT(*) FROM TIPOOPERAC WHERE IDENTRSAIDOP = ? AND CDTIPOOPER = ?"),
                 {direction, operation}))
        refuse(QStringLiteral("Tipo de operação %1 não cadastrado para %2.")
                   .arg(filter.operationType, filter.direction == u"E" ? QStringLiteral("entrada")
                                                                       : QStringLiteral("saída")));
}

// Where each known column is in the file's records (-1: absent).
using Columns = std::array<int, ExportColumns::Count>;

// Reads up to the heading record and finds its columns; raises when the file has none the import
// knows.
void readHeading(CsvFile::Reader& reader, Columns& columns, bool everyRegistration) {
    CsvFile::Record record;
    // Stops just after the heading record, which leaves the reader at the first data line for
    // run() to go on from.
    for (size_t r = 0; r < kHeadingSearch && reader.next(record); ++r) {
        // Starts afresh for each record, so that a title line holding one known title does not
        // lend its position to the real heading.
        columns.fill(-1);
        const QStringList& fields = record.fields;
        // The first field with a given title wins; a repeated title further right is ignored.
        for (qsizetype f = 0; f < fields.size(); ++f)
            if (const auto column = ExportColumns::ofTitle(fields[f]);
                column && columns[*column] < 0)
                columns[*column] = int(f);
        // These two columns together are what marks a record as the heading. Once they are found,
        // another missing column is refused by name instead of the search going on.
        if (columns[Column::ProductTree] < 0 || columns[Column::Csosn] < 0)
            continue;
        for (Column required : {Column::Group, Column::Interstate})
            if (columns[required] < 0)
                refuse(QStringLiteral("O cabeçalho do arquivo (linha %1) não tem a coluna \"%2\".")
                           .arg(record.line)
                           .arg(ExportColumns::title(required)));
        if (everyRegistration && columns[Column::Registration] < 0)
            refuse(QStringLiteral("O arquivo não tem a coluna \"%1\": com todas as inscrições "
                                  "(T), cada linha deve trazer a sua.")
                       .arg(ExportColumns::title(Column::Registration)));
        return;
    }
    refuse(
        QStringLiteral("O arquivo não tem o cabeçalho da exportação da tela: nenhuma das "
                       "primeiras linhas tem as colunas \"%1\" e \"%2\".")
            .arg(ExportColumns::title(Column::ProductTree), ExportColumns::title(Column::Csosn)));
}

// One copy of each text that many lines share (a registration, a code, a date, a reason), so
// that a large file's lines hold references to them instead of copies.
class SharedTexts {
public:
    // QSet::insert returns the element already there when the text is known, and copying a QString
    // shares its data, so repeated texts cost one buffer.
    QString operator()(const QString& text) { return *texts_.insert(text); }
    std::optional<QString> operator()(const std::optional<QString>& text) {
        return text ? std::optional<QString>((*this)(*text)) : std::nullopt;
    }

private:
    QSet<QString> texts_;
};

// Reads one data line into line, or marks it in error.
void readLine(Line& line, const QStringList& fields, const Columns& columns,
              const CsosnImport::Filter& filter, const References& refs, SharedTexts& shared) {
    // A column the file lacks and a record too short to reach it both read as empty text, so the
    // code below treats them alike.
    auto at = [&](Column c) {
        const int f = columns[c];
        return f >= 0 && f < fields.size() ? fields[f].trimmed() : QString();
    };
    // Whatever refuse() or the ExportColumns conversions raise as an Exception ends up as this
    // line's error and does not stop the import. The first problem found is the one reported, and
    // the fields read before it stay on the line for the report; those after it stay empty.
    try {
        line.registration = shared(at(Column::Registration));
        if (line.registration.isEmpty()) {
            if (filter.registration == RdmCSOSN::kAllRegistrations)
                refuse(
                    QStringLiteral("Linha sem inscrição estadual: com todas as inscrições (T), "
                                   "cada linha deve trazer a sua."));
            // A line that names its own registration may differ from the filter's, provided it
            // belongs to the company; the filter's serves only as the default.
            line.registration = filter.registration;
        } else if (!refs.registrations.contains(line.registration)) {
            refuse(QStringLiteral("Inscrição estadual %1 não cadastrada para a empresa %2.")
                       .arg(line.registration, filter.company));
        }
        line.tree = at(Column::ProductTree);
        if (!line.tree.isEmpty()) {
            line.product = refs.productOf(line.tree);
            if (!line.product)
                refuse(QStringLiteral("Produto de código %1 não cadastrado.").arg(line.tree));
        }
        line.group = shared(ExportColumns::groupCode(at(Column::Group)));
        if (line.group && !refs.groups.contains(*line.group))
            refuse(QStringLiteral("Grupo fiscal %1 não cadastrado.").arg(*line.group));
        line.interstate = shared(ExportColumns::interstateFlag(at(Column::Interstate)));
        line.csosn = shared(ExportColumns::csosnCode(at(Column::Csosn)));
        line.start = shared(ExportColumns::isoDate(at(Column::Start), Column::Start));
        line.end = shared(ExportColumns::isoDate(at(Column::End), Column::End));
        line.cst = shared(ExportColumns::code(at(Column::Cst), F::size(F::CDCSTIBSCBS)));
        line.classTrib =
            shared(ExportColumns::code(at(Column::ClassTrib), F::size(F::CDCLASSTRIB)));
    } catch (const Exception& e) {
        line.fail(e.message());
    }
}

// A window's bounds, for the sweep over the windows of one key.
struct Dated {
    std::optional<QString> start, end;
    // Exactly one of line and stored is 0 or more. describe() depends on it: when line is negative
    // it uses stored as a row number without testing it.
    int line = -1;    // a line that inserts it, or
    int stored = -1;  // the stored assignment
};

QString describe(const Dated& d, const DataPacket& stored, const std::vector<Line>& lines) {
    const QString window = ValidityDate::window(d.start, d.end);
    if (d.line >= 0)
        return QStringLiteral("à da linha %1 do arquivo (%2)")
            .arg(lines[size_t(d.line)].number)
            .arg(window);
    return QStringLiteral("à da CSOSN nº %1 (%2)")
        .arg(stored.text(size_t(d.stored), F::NRINCIDCSOSN), window);
}

// Marks the insertions whose window overlaps another one of the same key: a stored assignment
// or another line. Sorted by start, a window overlaps an earlier one exactly when it starts
// before the latest end so far.
void markOverlaps(std::vector<Line>& lines, const DataPacket& stored,
                  const QHash<QString, std::vector<int>>& storedByKey) {
    // Only keys with at least one insertion get an entry, so stored rows are examined just where
    // something new would join them. An altered line stays out, as its window is already present
    // through its stored row.
    QHash<QString, std::vector<Dated>> byKey;
    for (size_t i = 0; i < lines.size(); ++i) {
        const Line& l = lines[i];
        if (l.failed() || l.stored >= 0)
            continue;
        byKey[keyOf(l.registration, l.product, l.group, l.interstate)].push_back(
            Dated{l.start, l.end, int(i), -1});
    }
    for (auto it = byKey.begin(); it != byKey.end(); ++it) {
        std::vector<Dated>& windows = it.value();
        // The stored rows go in after the lines; with the stable sort this is what puts a line
        // before a stored row of the same start.
        for (int row : storedByKey.value(it.key()))
            windows.push_back(Dated{optionalText(stored, size_t(row), F::DTINIVIG),
                                    optionalText(stored, size_t(row), F::DTFIMVIG), -1, row});
        if (windows.size() < 2)
            continue;
        // No start first (since always); the file's lines before stored rows of the same start.
        std::stable_sort(windows.begin(), windows.end(), [](const Dated& a, const Dated& b) {
            if (!a.start || !b.start)
                return !a.start && b.start;
            return *a.start < *b.start;
        });
        // Points into windows, so the vector must not grow or be reordered during the sweep.
        const Dated* latest = nullptr;
        for (const Dated& d : windows) {
            // Both bounds belong to the window: an end of 2024-01-31 overlaps a start of
            // 2024-01-31 but not one of 2024-02-01. A missing end never closes. A missing start
            // here means the earlier window has none either, given the sort, so the two overlap.
            // The bounds are compared as text, which follows date order for YYYY-MM-DD.
            if (latest && (!latest->end || !d.start || *latest->end >= *d.start)) {
                const QString window = ValidityDate::window(d.start, d.end);
                // Of two lines, the one later in the sweep takes the error and the earlier one
                // stands. When the later window is a stored row, the earlier is marked if it is a
                // line; two stored rows that overlap mark nothing.
                if (d.line >= 0 && !lines[size_t(d.line)].failed())
                    lines[size_t(d.line)].fail(
                        QStringLiteral("A vigência %1 se sobrepõe %2, cadastrada para os mesmos "
                                       "parâmetros.")
                            .arg(window, describe(*latest, stored, lines)));
                else if (latest->line >= 0 && !lines[size_t(latest->line)].failed())
                    lines[size_t(latest->line)].fail(
                        QStringLiteral("A vigência %1 se sobrepõe %2, cadastrada para os mesmos "
                                       "parâmetros.")
                            .arg(ValidityDate::window(latest->start, latest->end),
                                 describe(d, stored, lines)));
            }
            // Keeps the window that reaches furthest, not the last one seen. With January to
            // December, then February, then March, the March window is still compared with the one
            // ending in December. A failed line counts here too.
            if (!latest || !d.end || (latest->end && *d.end > *latest->end))
                latest = &d;
        }
    }
}

// The delta's fields: the number and the stored columns, all that the writer reads of a row.
const std::vector<PacketField>& deltaFields() {
    static const std::vector<PacketField> fields = [] {
        std::vector<PacketField> list{F::packetFields()[F::NRINCIDCSOSN]};
        for (const F::StoredField& f : F::kStored) list.push_back(F::packetFields()[f.field]);
        return list;
    }();
    return fields;
}

// A row of the delta, written by the assignment's field.
struct DeltaRow {
    DataPacket& rows;
    size_t row;

    // Column 0 is the number and the field at kStored[i] is column i + 1, the order in which
    // deltaFields() builds the list. Both must change together. The result is -1 for a field the
    // delta does not carry, so set() may be called only with fields it does.
    static int columnOf(int field) {
        if (field == F::NRINCIDCSOSN)
            return 0;
        for (size_t i = 0; i < F::kStoredCount; ++i)
            if (F::kStored[i].field == field)
                return int(i) + 1;
        return -1;
    }
    template <typename Value>
    void set(int field, const Value& value) {
        rows.setValue(row, columnOf(field), value);
    }
};

// Fills the key and window of a new row. The CSOSN, CST and classification are written afterwards
// by run(), in the step that insertions and alterations share, and the number is not set here.
void setRow(DeltaRow row, const QString& direction, const QString& operation,
            const QString& company, const Line& l) {
    row.set(F::IDENTSAICSOSN, direction);
    row.set(F::IDENTRSAIDOP, direction);
    row.set(F::CDTIPOOPER, operation);
    row.set(F::CDEMPRESA, company);
    row.set(F::CDINSCESTA, l.registration);
    row.set(F::CDPRODUTO, l.product);
    row.set(F::CDGRUPOFISC, l.group);
    row.set(F::IDCSOSNINTEREST, l.interstate);
    row.set(F::DTINIVIG, l.start);
    row.set(F::DTFIMVIG, l.end);
}

// Passes over fields of the assignment that the delta has no column for, and nulls, which leave
// the target as it was.
void copyRow(const DataPacket& from, size_t source, DeltaRow to) {
    for (int f = 0; f < F::Count; ++f)
        if (DeltaRow::columnOf(f) >= 0 && !from.isNull(source, f))
            to.set(f, from.value(source, f));
}

void addReportRow(DataPacket& report, const Line& l, const DataPacket& stored) {
    const size_t row = report.appendRow();
    report.setValue(row, R::LINHA, QString::number(l.number));
    report.setValue(row, R::SITUACAO, l.situation);
    // The reason is cut to the report field's size, as the texts below are, so a long message
    // loses its end in the report while the Line keeps it whole.
    report.setValue(row, R::MOTIVO, l.reason.left(report.fields()[R::MOTIVO].size));
    if (l.stored >= 0)
        report.setValue(row, R::NRINCIDCSOSN, stored.value(size_t(l.stored), F::NRINCIDCSOSN));
    auto text = [&](int field, const QString& value) {
        if (!value.isEmpty())
            report.setValue(row, field, value.left(report.fields()[size_t(field)].size));
    };
    text(R::CDINSCESTA, l.registration);
    text(R::CDARVPROD, l.tree);
    text(R::CDGRUPOFISC, l.group.value_or(QString()));
    text(R::IDCSOSNINTEREST, l.interstate);
    text(R::CDFISCOPERSN, l.csosn);
}

}  // namespace

PacketCodec::ServerResult CsosnImport::run(const QByteArray& text, const Filter& filter, bool apply,
                                           const QString& who) {
    checkFilter(store_, filter);
    // Text saved as UTF-16 has zero bytes around its plain letters, as many binary files do, and
    // is turned away here before it is parsed as CSV.
    if (text.contains('\0'))
        refuse(QStringLiteral("O arquivo não é um texto: importe o CSV exportado pela tela."));
    CsvFile::Reader file(text);
    Columns columns;
    readHeading(file, columns, filter.registration == RdmCSOSN::kAllRegistrations);
    // Tells a missing column from an empty cell, which readLine cannot do since both reach it as
    // empty text.
    const bool cstGiven = columns[Column::Cst] >= 0;
    const bool classTribGiven = columns[Column::ClassTrib] >= 0;

    const References refs = referencesOf(store_, filter.company);
    CsosnReader reader(store_);
    // Read for all registrations, whatever the filter's, because a line may name another
    // registration of the company and must be matched against that one's rows.
    const DataPacket stored = reader.read(filter.company, RdmCSOSN::kAllRegistrations,
                                          filter.direction, filter.operationType);
    // Two indexes over the same rows: by key and window to find the assignment a line alters, and
    // by key alone to find the windows an insertion could overlap.
    QHash<QString, int> storedByWindow;
    QHash<QString, std::vector<int>> storedByKey;
    for (size_t row = 0; row < stored.rowCount(); ++row) {
        const QString key =
            keyOf(stored.text(row, F::CDINSCESTA), optionalText(stored, row, F::CDPRODUTO),
                  optionalText(stored, row, F::CDGRUPOFISC), stored.text(row, F::IDCSOSNINTEREST));
        storedByKey[key].push_back(int(row));
        storedByWindow.insert(windowKeyOf(key, optionalText(stored, row, F::DTINIVIG),
                                          optionalText(stored, row, F::DTFIMVIG)),
                              int(row));
    }

    // Each line read and matched by its key.
    std::vector<Line> lines;
    QHash<QString, int> lineByWindow;  // the first line of each key and window
    SharedTexts shared;
    CsvFile::Record record;
    while (file.next(record)) {
        // The reference holds for this turn of the loop only, since the next emplace_back may move
        // the vector. That is why lineByWindow keeps indexes and not pointers.
        Line& l = lines.emplace_back();
        l.number = record.line;
        readLine(l, record.fields, columns, filter, refs, shared);
        // A line that failed to read is not entered in lineByWindow, so a good line with the same
        // key further down is not called a repetition of it.
        if (l.failed())
            continue;
        const QString key =
            windowKeyOf(keyOf(l.registration, l.product, l.group, l.interstate), l.start, l.end);
        if (const auto first = lineByWindow.constFind(key); first != lineByWindow.constEnd()) {
            l.fail(QStringLiteral("Repete a linha %1: mesma inscrição, produto, grupo fiscal, "
                                  "operação interestadual e vigência.")
                       .arg(lines[size_t(*first)].number));
            continue;
        }
        lineByWindow.insert(key, int(lines.size() - 1));
        // A line that changes a window's dates finds no match and counts as an insertion. With
        // 2024-01-01 and no end stored, a line from 2024-01-01 to 2024-12-31 is an insertion,
        // which markOverlaps then fails against that stored row.
        l.stored = storedByWindow.value(key, -1);
        if (l.stored >= 0) {
            // A column the file lacks keeps what is stored.
            if (!cstGiven)
                l.cst = optionalText(stored, size_t(l.stored), F::CDCSTIBSCBS);
            if (!classTribGiven)
                l.classTrib = optionalText(stored, size_t(l.stored), F::CDCLASSTRIB);
            // Must come after the two fallbacks above; otherwise a file without those columns
            // would be reported as removing the stored values.
            l.reason = shared(changesOf(l, stored));
            l.situation = l.reason.isEmpty() ? R::kUnchanged : R::kAlteration;
        } else {
            l.situation = R::kInsertion;
            l.reason = shared(insertionOf(l));
        }
    }
    // Needs all the lines read, since an insertion can overlap one further down, and must come
    // before the delta is built, which takes only lines still marked as insertion or alteration.
    markOverlaps(lines, stored, storedByKey);

    // The changes, checked by the writer as SetCSOSN checks them.
    DeltaPacket delta(deltaFields());
    std::vector<size_t> lineOfChange;
    DataPacket& rows = delta.rows();
    for (size_t i = 0; i < lines.size(); ++i) {
        Line& l = lines[i];
        if (l.situation != R::kInsertion && l.situation != R::kAlteration)
            continue;
        DeltaPacket::Change change{DeltaPacket::Op::Insert, -1, -1};
        // An alteration takes two rows, the stored values as the old row and a copy of them as the
        // new one, so that only the three values written below can differ. An insertion has a new
        // row alone and keeps oldRow at -1.
        if (l.situation == R::kAlteration) {
            change.op = DeltaPacket::Op::Modify;
            change.oldRow = int64_t(rows.appendRow());
            copyRow(stored, size_t(l.stored), {rows, size_t(change.oldRow)});
            change.newRow = int64_t(rows.appendRow());
            copyRow(stored, size_t(l.stored), {rows, size_t(change.newRow)});
        } else {
            change.newRow = int64_t(rows.appendRow());
            setRow({rows, size_t(change.newRow)}, filter.direction, filter.operationType,
                   filter.company, l);
        }
        DeltaRow now{rows, size_t(change.newRow)};
        now.set(F::CDFISCOPERSN, l.csosn);
        now.set(F::CDCSTIBSCBS, l.cst);
        now.set(F::CDCLASSTRIB, l.classTrib);
        l.change = int(delta.changes().size());
        delta.addChange(change);
        lineOfChange.push_back(i);
    }
    const std::vector<QString> refused =
        writer_.refusals(delta, RdmCSOSN::kNoCode, RdmCSOSN::kNoCode);
    // An empty text means the change was accepted. A refused change stays in the delta, which is
    // harmless because its line now counts as an error and keeps the delta from being applied.
    for (size_t c = 0; c < refused.size(); ++c)
        if (!refused[c].isEmpty())
            lines[lineOfChange[c]].fail(refused[c]);

    // Built after the last step that can fail a line, so it shows the final situation of each, in
    // file order.
    DataPacket report(R::fields());
    int errors = 0;
    const Line* firstError = nullptr;
    for (const Line& l : lines) {
        addReportRow(report, l, stored);
        // The count goes up only for failed lines, and firstError is set while it is still 0, so
        // it is the first in file order. The pointer stays good because lines no longer changes.
        if (l.failed() && !errors++)
            firstError = &l;
    }
    // All or nothing: one line in error stops the whole file, and as this raises, the caller gets
    // the message instead of the report. Without apply, the errors are simply rows of the report.
    if (apply && errors)
        refuse(QStringLiteral("Nada foi gravado: %1 %2 no arquivo; a primeira na linha %3: %4")
                   .arg(errors)
                   .arg(errors == 1 ? QStringLiteral("linha com erro")
                                    : QStringLiteral("linhas com erro"))
                   .arg(firstError->number)
                   .arg(firstError->reason));
    // A file whose lines all match what is stored gives an empty delta; the writer is then not
    // called and the report still goes back.
    if (apply && !delta.empty()) {
        // Only the lines without error are in the delta, and there are none with one.
        // Its lines were found apart from one another and from the stored rows above.
        const PacketCodec::ServerResult outcome = writer_.applyApart(delta, who);
        // Rows in the outcome are taken as changes the writer turned down, here because a matching
        // key was stored after the rows were read above.
        if (outcome.data && outcome.data->rowCount() > 0)
            refuse(
                QStringLiteral("Nada foi gravado: outro usuário gravou, durante a importação, "
                               "uma CSOSN com a chave de uma das linhas. Importe o arquivo "
                               "de novo para ver qual."));
    }
    PacketCodec::ServerResult result;
    result.ok = true;
    result.data = std::move(report);
    return result;
}
