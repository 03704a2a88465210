/*
 * Turns a CSV file into a list of steps against one table of the store, and can carry those steps
 * out. readFile finds the heading line and turns the records below it into values in the table's
 * column order; planAgainstStore compares these with the stored rows, and describe puts the
 * resulting Plan into words. Both plan and applyWithin go through the first two, and applyWithin
 * then executes one statement per step. The two share absent_, which readFile fills and
 * planAgainstStore reads, so readFile has to run first. Each gathers its refused lines and raises
 * one Exception for them, before anything is written.
 */
#include "TableImport.h"

#include "CsvFile.h"
#include "Exception.h"
#include "Store.h"

#include <QDate>
#include <QHash>
#include <algorithm>
#include <map>
#include <optional>

namespace {

using ReferenceTable::Column;
using ReferenceTable::Kind;

// A heading as it is compared: lower case, no accents, letters and digits only.
QString normalized(const QString& heading) {
    QString out;
    // Form D splits an accented letter into the letter and a combining mark, and the mark is
    // neither letter nor number, so it drops out with spaces and punctuation: "Início Vigência"
    // becomes "iniciovigencia".
    for (const QChar c : heading.normalized(QString::NormalizationForm_D))
        if (c.isLetterOrNumber())
            out += c.toLower();
    return out;
}

// Converts into a string of its own, so the result does not depend on how long the row's bytes
// live.
QString fromUtf8(std::string_view s) {
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

std::optional<QDate> dateOf(const QString& text) {
    // The formats are tried in turn and the first valid reading wins. Day comes before month in
    // both slashed forms, so "1/2/2027" fails the first format, which wants two digits, and is
    // read by the last as 1 February.
    for (const char* format : {"dd/MM/yyyy", "yyyy-MM-dd", "d/M/yyyy"}) {
        const QDate d = QDate::fromString(text, QString::fromLatin1(format));
        if (d.isValid())
            return d;
    }
    return std::nullopt;
}

// Takes the ISO text that storedValue gives, not the file's own spelling; an empty end of validity
// shows as a dash.
QString shownDate(const QString& iso) {
    return iso.isEmpty()
               ? QStringLiteral("—")
               : QDate::fromString(iso, Qt::ISODate).toString(QStringLiteral("dd/MM/yyyy"));
}

// One value of the file as the store keeps it; raises Exception with the reason otherwise.
QString storedValue(const Column& c, const QString& raw) {
    const QString text = raw.trimmed();
    const QString heading = c.headings.front();
    switch (c.kind) {
        case Kind::Code: {
            bool digits = !text.isEmpty();
            // Compares with '0' to '9' instead of asking QChar for a digit, since Unicode has
            // digits of other scripts that would pass such a test.
            for (const QChar ch : text) digits = digits && ch >= u'0' && ch <= u'9';
            if (!digits || text.size() > c.size)
                throw Exception(QStringLiteral("%1 \"%2\" inválido: o código tem %3 dígitos.")
                                    .arg(heading, text)
                                    .arg(c.size));
            // Spreadsheets often drop leading zeros, so a code shorter than the column is filled
            // up on the left: "1" in a column of size 3 is kept as "001". A longer one was refused
            // above, for nothing could be cut from it without changing the code.
            return text.rightJustified(c.size, u'0');
        }
        case Kind::OptionalText:
            if (text.size() > c.size)
                throw Exception(
                    QStringLiteral("%1 com mais de %2 caracteres.").arg(heading).arg(c.size));
            return text;
        case Kind::Choice:
        case Kind::OptionalChoice: {
            if (text.isEmpty() && c.kind == Kind::OptionalChoice)
                return {};
            // Returns the table's own spelling and not the file's, so that a difference in case
            // alone never shows up as a change against the store.
            for (const QString& choice : c.choices)
                if (text.compare(choice, Qt::CaseInsensitive) == 0)
                    return choice;
            throw Exception(QStringLiteral("%1 \"%2\" inválido: use %3.")
                                .arg(heading, text, c.choices.join(QStringLiteral(" ou "))));
        }
        case Kind::Text:
            if (text.isEmpty())
                throw Exception(QStringLiteral("%1 vazio.").arg(heading));
            if (text.size() > c.size)
                throw Exception(
                    QStringLiteral("%1 com mais de %2 caracteres.").arg(heading).arg(c.size));
            return text;
        case Kind::Flag: {
            // Goes through the same folding as the headings, which is why "Não", "NAO" and "nao"
            // all meet the one literal below. An empty cell counts as no.
            const QString f = normalized(text);
            if (f.isEmpty() || f == u"0" || f == u"n" || f == u"nao")
                return QStringLiteral("N");
            if (f == u"1" || f == u"s" || f == u"sim" || f == u"x")
                return QStringLiteral("S");
            throw Exception(QStringLiteral("%1 \"%2\" inválido: use 1 ou 0.").arg(heading, text));
        }
        case Kind::Percent: {
            if (text.isEmpty())
                return QStringLiteral("0.00");
            // Takes the decimal comma as well as the point and drops the percent sign: "12,5%"
            // becomes "12.5" and is kept as "12.50". A number with both a thousands point and a
            // decimal comma ends up with two points and is refused.
            QString number = text;
            number.remove(u'%');
            number.replace(u',', u'.');
            bool ok = false;
            const double value = number.trimmed().toDouble(&ok);
            if (!ok || value < 0 || value > 100)
                throw Exception(QStringLiteral("%1 \"%2\" inválido: um percentual de 0 a 100.")
                                    .arg(heading, text));
            // Two decimals at all times, the same as the "0.00" of an empty cell, because
            // planAgainstStore compares texts: "7" and "7,00" must both come out as "7.00".
            return QString::number(value, 'f', 2);
        }
        case Kind::Date:
        case Kind::OptionalDate: {
            if (text.isEmpty()) {
                if (c.kind == Kind::Date)
                    throw Exception(QStringLiteral("%1 vazio.").arg(heading));
                return {};
            }
            const std::optional<QDate> d = dateOf(text);
            if (!d)
                throw Exception(
                    QStringLiteral("%1 \"%2\" não é uma data (dd/mm/aaaa).").arg(heading, text));
            // ISO text sorts in date order, and the comparisons of validity dates in readFile and
            // planAgainstStore rely on that.
            return d->toString(Qt::ISODate);
        }
    }
    return text;
}

// Every refused line at once, so that one run shows all that the file must fix.
[[noreturn]] void refuseLines(const ReferenceTable::Table& table, const QStringList& refused) {
    throw Exception(QStringLiteral("O arquivo da tabela %1 tem %2; nada foi gravado.\n%3")
                        .arg(table.title,
                             refused.size() == 1
                                 ? QStringLiteral("uma linha recusada")
                                 : QStringLiteral("%1 linhas recusadas").arg(refused.size()),
                             refused.join(u'\n')));
}

}  // namespace

std::vector<TableImport::Step> TableImport::readFile(const CsvFile& file) {
    const auto& records = file.records();
    // The heading line is the first that names the code's column: a spreadsheet saved whole may
    // carry a title above it.
    const QString codeHeading = normalized(table_.code().headings.front());
    // One matching field is enough, under any of the headings the code column may have.
    auto namesCode = [&](const CsvFile::Record& r) {
        for (const QString& f : r.fields)
            for (const QString& h : table_.code().headings)
                if (normalized(f) == normalized(h))
                    return true;
        return false;
    };
    size_t head = 0;
    while (head < records.size() && !namesCode(records[head])) ++head;
    // Also reached with an empty file, where the search ends at once with head at 0.
    if (head == records.size())
        throw Exception(QStringLiteral("O arquivo não tem a linha de títulos da tabela %1 (a "
                                       "coluna %2 não foi encontrada).")
                            .arg(table_.title, table_.code().headings.front()));

    // Where each column is in the file: the first of its headings that the file has.
    QHash<QString, int> at;
    const QStringList& titles = records[head].fields;
    // When a title appears twice in the file the leftmost column keeps it, as later ones do not
    // replace an entry.
    for (int i = 0; i < titles.size(); ++i)
        if (!at.contains(normalized(titles[i])))
            at.insert(normalized(titles[i]), i);
    std::vector<int> position;
    QStringList missing;
    for (const Column& c : table_.columns) {
        // The order of the table's headings decides, not that of the file: if both the first and
        // the second heading are present, the first one's column is used. A column not found stays
        // at -1.
        int found = -1;
        for (const QString& h : c.headings)
            if (found < 0 && at.contains(normalized(h)))
                found = at.value(normalized(h));
        if (found < 0 && !c.mayBeAbsent)
            missing << c.headings.front();
        position.push_back(found);
    }
    // Rebuilt on every read, so that nothing is left from a file read earlier by the same object.
    // It runs parallel to the table's columns.
    absent_.clear();
    for (const int p : position) absent_.push_back(p < 0);
    if (!missing.isEmpty())
        throw Exception(QStringLiteral("O arquivo da tabela %1 não tem %2 %3 (linha %4).")
                            .arg(table_.title,
                                 missing.size() == 1 ? QStringLiteral("a coluna")
                                                     : QStringLiteral("as colunas"),
                                 missing.join(QStringLiteral(", ")))
                            .arg(records[head].line));

    const int cst = table_.indexOf(QStringLiteral("CDCSTIBSCBS"));
    // The CST table has this column too, as its own code, so it is told apart by address and left
    // out of the check below. The table passed to the constructor must therefore be the very
    // object that cstIbsCbs() returns, not a copy.
    const bool ofCst = &table_ != &ReferenceTable::cstIbsCbs() && cst >= 0;
    std::vector<Step> rows;
    QStringList refused;
    std::map<QString, int> lineOf;        // code -> the line that gave it
    std::map<QString, int> uniqueLineOf;  // the unique column's value -> the line that gave it
    for (size_t r = head + 1; r < records.size(); ++r) {
        const CsvFile::Record& record = records[r];
        Step step{Step::What::Add, record.line, {}, {}};
        // The try is inside the loop so that a refused record ends only its own checks; the loop
        // goes on and collects the reasons of the others.
        try {
            // QList::value gives an empty string for an index out of range. That covers both the
            // -1 of an absent column and a record with fewer fields than the heading line;
            // storedValue then decides what empty means for the kind, such as "N" for a flag.
            for (size_t c = 0; c < table_.columns.size(); ++c)
                step.values << storedValue(table_.columns[c], record.fields.value(position[c]));
            const QString& code = step.values.front();
            const QString key = table_.keyOf(step.values);
            if (const auto seen = lineOf.find(key); seen != lineOf.end())
                throw Exception(
                    QStringLiteral("o código %1 já está na linha %2.").arg(key).arg(seen->second));
            if (table_.dated()) {
                const QString& from = step.values[table_.indexOf(QStringLiteral("DTINIVIG"))];
                const QString& to = step.values[table_.indexOf(QStringLiteral("DTFIMVIG"))];
                // The texts are ISO dates, so comparing them as strings compares the days. An end
                // equal to the start is accepted, as a validity of one day.
                if (!to.isEmpty() && to < from)
                    throw Exception(
                        QStringLiteral("o fim da vigência (%1) é anterior ao início (%2).")
                            .arg(shownDate(to), shownDate(from)));
            }
            // For example, classification 200003 belongs to CST 200 and is refused under CST 000.
            if (ofCst && !code.startsWith(step.values[cst]))
                throw Exception(QStringLiteral("a classificação %1 não é do CST %2: os três "
                                               "primeiros dígitos são o CST (rejeição 1024).")
                                    .arg(code, step.values[cst]));
            if (table_.unique >= 0) {
                const QString& value = step.values[table_.unique];
                if (const auto seen = uniqueLineOf.find(value); seen != uniqueLineOf.end())
                    throw Exception(QStringLiteral("%1 %2 já está na linha %3.")
                                        .arg(table_.columns[size_t(table_.unique)].name, value)
                                        .arg(seen->second));
                // Recorded only here, after the last check that can refuse the line. A refused
                // line thus reserves neither its key nor its unique value, and later lines are not
                // blamed for repeating it.
                uniqueLineOf.emplace(value, record.line);
            }
            lineOf.emplace(key, record.line);
            // The move comes last because code refers into step.values; key is a copy of its own.
            rows.push_back(std::move(step));
        } catch (const Exception& e) {
            refused << QStringLiteral("linha %1: %2").arg(record.line).arg(e.message());
        }
    }
    if (!refused.isEmpty())
        refuseLines(table_, refused);
    return rows;
}

TableImport::Plan TableImport::planAgainstStore(const std::vector<Step>& rows) {
    QStringList columns;
    for (const Column& c : table_.columns) columns << c.name;
    std::map<QString, QStringList> stored;
    store_.select(
        QStringLiteral("SELECT %1 FROM %2").arg(columns.join(QStringLiteral(", ")), table_.name),
        {}, [&](const SqlRow& row) {
            QStringList values;
            // NULL is read as an empty string, the form storedValue uses for no value, so the two
            // sides can be compared directly.
            for (int c = 0; c < int(table_.columns.size()); ++c)
                values << fromUtf8(row.value(c).value_or(std::string_view()));
            stored.emplace(table_.keyOf(values), values);
        });

    // A value that refers to another table (a classification's CST, a registration's company,
    // a product's group) must be in that table of the store.
    std::vector<std::map<QString, bool>> parentKeys;
    for (const ReferenceTable::Parent& parent : table_.parents) {
        // The reference into the vector is used only until the next emplace_back, which may move
        // the elements.
        std::map<QString, bool>& keys = parentKeys.emplace_back();
        store_.select(QStringLiteral("SELECT %1 FROM %2").arg(parent.column, parent.table), {},
                      [&](const SqlRow& row) { keys.emplace(fromUtf8(*row.value(0)), true); });
    }
    auto unknownParent = [&](const Step& row) -> QString {
        for (size_t p = 0; p < table_.parents.size(); ++p) {
            const ReferenceTable::Parent& parent = table_.parents[p];
            const QString& value = row.values[table_.indexOf(parent.column)];
            // An empty value refers to nothing and passes. parentKeys has one set of keys per
            // parent, in the order of table_.parents, hence the shared index.
            if (!value.isEmpty() && !parentKeys[p].count(value))
                return QStringLiteral(
                           "linha %1: %2 %3 não está na tabela %4; "
                           "importe-a antes (tables import %5).")
                    .arg(row.line)
                    .arg(parent.what, value, parent.title, parent.command);
        }
        return {};
    };
    const int end = table_.indexOf(QStringLiteral("DTFIMVIG"));

    Plan plan;
    QStringList refused;
    std::map<QString, QString> keyOfUnique;  // the unique column's stored value -> its row's key
    if (table_.unique >= 0)
        for (const auto& [key, values] : stored) keyOfUnique.emplace(values[table_.unique], key);
    int inFile = 0;
    for (const Step& inFileRow : rows) {
        // Works on a copy, since the columns the file left out are filled in from the stored row.
        // This precedes the checks below so that they judge the values that would really be
        // written. A new code has no stored row and keeps what storedValue made of an empty cell.
        Step row = inFileRow;
        // A column the file left out keeps what the store holds.
        if (const auto it = stored.find(table_.keyOf(row.values)); it != stored.end())
            for (size_t c = 0; c < absent_.size(); ++c)
                if (absent_[c])
                    row.values[qsizetype(c)] = it->second[qsizetype(c)];
        if (table_.unique >= 0) {
            const auto holder = keyOfUnique.find(row.values[table_.unique]);
            // The holder is looked up in the store as it was before this import. If the file moves
            // a value from code A to code B, the line of B is refused even when another line gives
            // A a new value.
            if (holder != keyOfUnique.end() && holder->second != table_.keyOf(row.values)) {
                refused << QStringLiteral("linha %1: %2 %3 já é de %4 no banco.")
                               .arg(row.line)
                               .arg(table_.columns[size_t(table_.unique)].name,
                                    row.values[table_.unique], holder->second);
                continue;
            }
        }
        if (const QString unknown = unknownParent(row); !unknown.isEmpty()) {
            refused << unknown;
            continue;
        }
        const auto it = stored.find(table_.keyOf(row.values));
        if (it == stored.end()) {
            plan.steps.push_back(row);
            continue;
        }
        // Counts stored rows that the file has, changed or not. Keys do not repeat in rows, as
        // readFile refuses duplicates, so no stored row is counted twice and the subtraction for
        // storedOnly holds.
        ++inFile;
        const QStringList& before = it->second;
        if (before == row.values) {
            ++plan.unchanged;
            continue;
        }
        // With the end of validity blanked on both sides, equal lists mean that the end is the
        // only difference.
        QStringList withoutEnd = row.values, beforeWithoutEnd = before;
        if (end >= 0) {
            withoutEnd[end].clear();
            beforeWithoutEnd[end].clear();
        }
        // An end counts as End when it is new or moves earlier: from "" or "2027-06-30" to
        // "2026-12-31". Moving it later, or removing it, is a Change, and so is an end that comes
        // together with any other difference.
        const bool ends = end >= 0 && withoutEnd == beforeWithoutEnd &&
                          !row.values[end].isEmpty() &&
                          (before[end].isEmpty() || row.values[end] < before[end]);
        plan.steps.push_back(
            Step{ends ? Step::What::End : Step::What::Change, row.line, row.values, before});
    }
    if (!refused.isEmpty())
        refuseLines(table_, refused);
    plan.storedOnly = int(stored.size()) - inFile;
    return plan;
}

TableImport::Plan TableImport::plan(const CsvFile& file) {
    return planAgainstStore(readFile(file));
}

TableImport::Plan TableImport::apply(const CsvFile& file) {
    Plan plan;
    // The file is read and compared inside the transaction, so the plan returned is the one that
    // was carried out. A refusal leaves the body as an Exception before any statement has written.
    store_.write([&] {
        plan = applyWithin(file);
        return true;
    });
    return plan;
}

TableImport::Plan TableImport::applyWithin(const CsvFile& file) {
    const std::vector<Step> rows = readFile(file);
    QStringList columns, marks, assignments, keys;
    // The first keySize columns are the key and go to the WHERE clause; the rest go to SET. Both
    // lists keep the column order, which the rotation of the arguments below depends on.
    for (size_t i = 0; i < table_.columns.size(); ++i) {
        const Column& c = table_.columns[i];
        columns << c.name;
        marks << QStringLiteral("?");
        (int(i) < table_.keySize ? keys : assignments) << c.name + QStringLiteral(" = ?");
    }
    const QString insert =
        QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
            .arg(table_.name, columns.join(QStringLiteral(", ")), marks.join(QStringLiteral(", ")));
    const QString update = QStringLiteral("UPDATE %1 SET %2 WHERE %3")
                               .arg(table_.name, assignments.join(QStringLiteral(", ")),
                                    keys.join(QStringLiteral(" AND ")));
    // The whole plan is made before the first statement, so a refused line late in the file still
    // finds nothing written.
    Plan plan = planAgainstStore(rows);
    for (const Step& step : plan.steps) {
        // The values in the statement's order (the key last in an update); an empty value
        // (an open end, an optional column left out) is no value.
        std::vector<int> order(size_t(step.values.size()));
        for (size_t c = 0; c < order.size(); ++c) order[c] = int(c);
        // An update has its SET marks before those of WHERE, so the key's values move to the end:
        // with a key of 2 in 5 columns, 0 1 2 3 4 becomes 2 3 4 0 1. An insert keeps the column
        // order.
        if (step.what != Step::What::Add)
            std::rotate(order.begin(), order.begin() + table_.keySize, order.end());
        std::vector<std::optional<std::string>> texts;
        for (int c : order)
            texts.push_back(step.values[c].isEmpty() ? std::nullopt
                                                     : std::optional(step.values[c].toStdString()));
        const std::vector<SqlArg> args(texts.begin(), texts.end());
        // End and Change use the same update, which sets every column outside the key and not just
        // those that differ.
        store_.execute(step.what == Step::What::Add ? insert : update, args);
    }
    return plan;
}

QStringList TableImport::describe(const Plan& plan) const {
    // The description is the table's first text after the key.
    int name = table_.keySize;
    while (table_.columns[size_t(name)].kind != Kind::Text) ++name;
    const bool dated = table_.dated();
    // Both are used only where the columns exist: for a dated table, or for an End step, which
    // planAgainstStore makes only if there is an end column.
    const int from = table_.indexOf(QStringLiteral("DTINIVIG"));
    const int to = table_.indexOf(QStringLiteral("DTFIMVIG"));
    int adds = 0, changes = 0, ends = 0;
    QStringList lines;
    for (const Step& s : plan.steps) {
        const QString code = table_.keyOf(s.values);
        switch (s.what) {
            case Step::What::Add:
                ++adds;
                // The description goes into the same arg call as the dates, which fills all its
                // places in one pass; a "%4" inside the description is then not taken for a place
                // to fill.
                lines << (dated ? QStringLiteral("incluir %1 (linha %2): %3; vigência de %4 a %5")
                                      .arg(code)
                                      .arg(s.line)
                                      .arg(s.values[name], shownDate(s.values[from]),
                                           shownDate(s.values[to]))
                                : QStringLiteral("incluir %1 (linha %2): %3")
                                      .arg(code)
                                      .arg(s.line)
                                      .arg(s.values[name]));
                break;
            case Step::What::End:
                ++ends;
                lines << QStringLiteral("encerrar %1 (linha %2): vigente até %3")
                             .arg(code)
                             .arg(s.line)
                             .arg(shownDate(s.values[to]));
                break;
            case Step::What::Change: {
                ++changes;
                QStringList what;
                // Starts after the key, which is equal on both sides since the stored row was
                // found by it.
                for (int c = table_.keySize; c < s.values.size(); ++c)
                    if (s.values[c] != s.stored[c])
                        what << QStringLiteral("%1 \"%2\" -> \"%3\"")
                                    .arg(table_.columns[size_t(c)].name, s.stored[c], s.values[c]);
                lines << QStringLiteral("alterar %1 (linha %2): %3")
                             .arg(code)
                             .arg(s.line)
                             .arg(what.join(QStringLiteral("; ")));
                break;
            }
        }
    }
    if (plan.steps.empty())
        lines << QStringLiteral("Nada a fazer: a tabela %1 já está como o arquivo (%2 códigos).")
                     .arg(table_.title)
                     .arg(plan.unchanged);
    else if (!dated)
        lines << QStringLiteral("Tabela %1: %2 a incluir, %3 a alterar, %4 sem mudança.")
                     .arg(table_.title)
                     .arg(adds)
                     .arg(changes)
                     .arg(plan.unchanged);
    else
        lines << QStringLiteral(
                     "Tabela %1: %2 a incluir, %3 a alterar, %4 a encerrar, %5 sem "
                     "mudança.")
                     .arg(table_.title)
                     .arg(adds)
                     .arg(changes)
                     .arg(ends)
                     .arg(plan.unchanged);
    if (plan.storedOnly > 0)
        lines << (plan.storedOnly == 1
                      ? QStringLiteral("1 código do banco fora do arquivo continua como está.")
                      : QStringLiteral("%1 códigos do banco fora do arquivo continuam como estão.")
                            .arg(plan.storedOnly));
    return lines;
}
