#include "CsosnWriter.h"

#include "AuditTrail.h"
#include "ClassificationCheck.h"
#include "CsosnFields.h"
#include "RdmCSOSN.h"
#include "RequestKeys.h"
#include "Store.h"
#include "StoreError.h"
#include "ValidityDate.h"
#include "ValiditySchema.h"

#include <QDate>
#include <QStringList>
#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <vector>

namespace {

using Op = DeltaPacket::Op;
namespace F = CsosnFields;

// The columns of INCIDCSOSN that a row of the delta sets, in statement order.
constexpr auto& kStored = F::kStored;
constexpr size_t kStoredCount = F::kStoredCount;

// The stored columns, each as item makes it from the column, joined by separator.
template <typename Item>
QString eachStored(const char* separator, Item item) {
    QStringList parts;
    for (const F::StoredField& f : kStored) parts << item(f);
    return parts.join(QLatin1String(separator));
}

const QString kInsertSql =
    QStringLiteral("INSERT INTO INCIDCSOSN (") +
    eachStored(", ", [](const F::StoredField& f) { return F::name(f.field); }) +
    QStringLiteral(") VALUES (") +
    eachStored(", ", [](const F::StoredField&) { return QStringLiteral("?"); }) + u')';

// A stored row matches the old row that the client read when every stored column still holds
// what it held then; no product and no group read as the empty text, no date as no date.
const QString kSameAsRead =
    QStringLiteral("(NRINCIDCSOSN = ?) AND ") + eachStored(" AND ", [](const F::StoredField& f) {
        if (f.date)
            return QStringLiteral("(%1 IS NOT DISTINCT FROM ?)").arg(F::name(f.field));
        return f.required ? QStringLiteral("(%1 = ?)").arg(F::name(f.field))
                          : QStringLiteral("(COALESCE(%1, '') = ?)").arg(F::name(f.field));
    });

const QString kUpdateSql =
    QStringLiteral("UPDATE INCIDCSOSN SET ") +
    eachStored(", ",
               [](const F::StoredField& f) { return F::name(f.field) + QStringLiteral(" = ?"); }) +
    QStringLiteral(" WHERE ") + kSameAsRead;

const QString kDeleteSql = QStringLiteral("DELETE FROM INCIDCSOSN WHERE ") + kSameAsRead;

// One query for every reference of a row: the counts of company, registration, operation type,
// product and fiscal group.
const QString kReferencesSql = QStringLiteral(
    "SELECT\n"
    "   (SELECT COUNT(*) FROM EMPRESA WHERE CDEMPRESA = ?),\n"
    "   (SELECT COUNT(*) FROM INSCRESTAD WHERE CDEMPRESA = ? AND CDINSCESTA = ?),\n"
    "   (SELECT COUNT(*) FROM TIPOOPERAC WHERE IDENTRSAIDOP = ? AND CDTIPOOPER = ?),\n"
    "   (SELECT COUNT(*) FROM PRODUTO WHERE CDPRODUTO = ?),\n"
    "   (SELECT COUNT(*) FROM GRUPOFISCAL WHERE CDGRUPOFISC = ?)");

const QString kChangedElsewhere = QStringLiteral(
    "A CSOSN foi alterada ou excluída por outro usuário depois de carregada. Atualize a lista e "
    "tente novamente.");

QString label(int field) {
    switch (field) {
        case F::NRINCIDCSOSN:
            return QStringLiteral("número da CSOSN");
        case F::CDEMPRESA:
            return QStringLiteral("empresa");
        case F::CDINSCESTA:
            return QStringLiteral("inscrição estadual");
        case F::IDENTSAICSOSN:
            return QStringLiteral("entrada/saída");
        case F::IDENTRSAIDOP:
            return QStringLiteral("entrada/saída do tipo de operação");
        case F::CDTIPOOPER:
            return QStringLiteral("tipo de operação");
        case F::CDPRODUTO:
            return QStringLiteral("produto");
        case F::CDGRUPOFISC:
            return QStringLiteral("grupo fiscal");
        case F::IDCSOSNINTEREST:
            return QStringLiteral("operação interestadual");
        case F::CDFISCOPERSN:
            return QStringLiteral("CSOSN");
        case F::DTINIVIG:
            return QStringLiteral("início da vigência");
        case F::DTFIMVIG:
            return QStringLiteral("fim da vigência");
        case F::CDCSTIBSCBS:
            return QStringLiteral("CST IBS/CBS");
        case F::CDCLASSTRIB:
            return QStringLiteral("classificação tributária");
        default:
            return F::name(field);
    }
}

[[noreturn]] void refuse(const QString& message) {
    throw Exception(message);
}

QString fromUtf8(std::string_view s) {
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

size_t characters(std::string_view utf8) {
    size_t n = 0;
    for (unsigned char c : utf8) n += (c & 0xC0) != 0x80;
    return n;
}

// A row of INCIDCSOSN as the delta gives it: the stored columns as UTF-8, null = std::nullopt
// (a blank date too).
using Values = std::array<std::optional<std::string>, kStoredCount>;

// The validity dates: a delta without them (a client older than the dates) stores none.
constexpr int kOptional[] = {F::DTINIVIG, F::DTFIMVIG};

constexpr size_t slot(int field) {
    for (size_t i = 0; i < kStoredCount; ++i)
        if (kStored[i].field == field)
            return i;
    return kStoredCount;
}

// The text of a stored column; no value reads as the empty text.
std::string_view textOf(const Values& v, int field) {
    const auto& value = v[slot(field)];
    return value ? std::string_view(*value) : std::string_view();
}

// What to store for the product or the group: the by-reference string decides, "" leaves the
// row's own value.
std::optional<std::string> resolve(const QString& given, const std::optional<std::string>& fromRow,
                                   int field) {
    if (given == RdmCSOSN::kRemovedCode)
        return std::nullopt;
    if (given.isEmpty())
        return fromRow && !fromRow->empty() ? fromRow : std::nullopt;
    std::string utf8 = given.toStdString();
    if (characters(utf8) > size_t(F::size(field)))
        refuse(QStringLiteral("O código de %1 \"%2\" excede o tamanho de %3 caracteres.")
                   .arg(label(field), given)
                   .arg(F::size(field)));
    return utf8;
}

bool isBlank(std::string_view s) {
    return fromUtf8(s).trimmed().isEmpty();
}

// A column's value as text, nothing for no value.
std::optional<QString> qtextOf(const Values& v, int field) {
    const auto& value = v[slot(field)];
    return value ? std::optional<QString>(fromUtf8(*value)) : std::nullopt;
}

// The IBS/CBS codes are optional: a blank one is no code.
void blankCodesAsNone(Values& v) {
    for (int field : {F::CDCSTIBSCBS, F::CDCLASSTRIB})
        if (auto& value = v[slot(field)]; value && isBlank(*value))
            value.reset();
}

// The checks of a row to be stored that need no database.
void checkNewValues(const Values& v) {
    for (int field : {F::CDEMPRESA, F::CDINSCESTA, F::CDTIPOOPER})
        if (isBlank(textOf(v, field)))
            refuse(QStringLiteral("O campo %1 (%2) deve ser informado.")
                       .arg(F::name(field), label(field)));
    for (int field : {F::IDENTSAICSOSN, F::IDENTRSAIDOP}) {
        const std::string_view d = textOf(v, field);
        if (d != "E" && d != "S")
            refuse(QStringLiteral("Valor \"%1\" inválido para %2: use E (entrada) ou S (saída).")
                       .arg(fromUtf8(d), label(field)));
    }
    const std::string_view interstate = textOf(v, F::IDCSOSNINTEREST);
    if (interstate != "S" && interstate != "N")
        refuse(QStringLiteral("Valor \"%1\" inválido para operação interestadual: use S ou N.")
                   .arg(fromUtf8(interstate)));
    const QString code = fromUtf8(textOf(v, F::CDFISCOPERSN));
    if (code.trimmed().isEmpty())
        refuse(QStringLiteral("CSOSN deve ser informado."));
    if (!F::validCodes().contains(code))
        refuse(QStringLiteral("CSOSN \"%1\" inválido: os códigos válidos são %2.")
                   .arg(code, F::validCodes().join(QStringLiteral(", "))));
    if (const auto refusal = ClassificationCheck::pairingRefusal(qtextOf(v, F::CDCSTIBSCBS),
                                                                 qtextOf(v, F::CDCLASSTRIB)))
        refuse(*refusal);
}

// Column of the delta for each of the sixteen fields, -1 when absent; raises when a column
// that the changes need is missing.
std::array<int, F::Count> deltaColumns(const DeltaPacket& delta) {
    const DataPacket& rows = delta.rows();
    std::array<int, F::Count> column;
    column.fill(-1);
    for (int c = 0; c < rows.fieldCount(); ++c)
        if (const int f = F::indexOf(rows.fields()[size_t(c)].name); f >= 0)
            column[size_t(f)] = c;
    for (const F::StoredField& stored : kStored)
        if (column[size_t(stored.field)] < 0 && !stored.date)
            refuse(QStringLiteral("O pacote de alterações não tem o campo %1.")
                       .arg(F::name(stored.field)));
    const bool needsId =
        std::any_of(delta.changes().begin(), delta.changes().end(),
                    [](const DeltaPacket::Change& c) { return c.op != Op::Insert; });
    if (needsId && column[F::NRINCIDCSOSN] < 0)
        refuse(QStringLiteral("O pacote de alterações não tem o campo NRINCIDCSOSN."));
    return column;
}

}  // namespace

struct CsosnWriter::Change {
    Op op;
    std::string id;  // NRINCIDCSOSN of the old row (modify, delete), digits only
    Values old;
    Values now;
};

namespace {

using Change = CsosnWriter::Change;

std::optional<QString> qtext(const std::optional<std::string>& v) {
    return v ? std::optional<QString>(fromUtf8(*v)) : std::nullopt;
}

bool dateless(const Values& v) {
    return !v[slot(F::DTINIVIG)] && !v[slot(F::DTFIMVIG)];
}

QString windowOf(const Values& v) {
    return ValidityDate::window(qtext(v[slot(F::DTINIVIG)]), qtext(v[slot(F::DTFIMVIG)]));
}

// The first day a row's IBS/CBS codes will be used on: its start when that is ahead (a rule
// entered ahead takes the tables of when it starts), else today.
QDate codesDay(const Values& v) {
    const QDate today = QDate::currentDate();
    if (const auto& start = v[slot(F::DTINIVIG)])
        if (const auto date = ValidityDate::fromIso(fromUtf8(*start)); date && *date > today)
            return *date;
    return today;
}

// The row a change writes, as a refusal names it: "da nova CSOSN" or "da CSOSN nº 12".
QString subjectOf(const Change& c) {
    return c.op == Op::Insert ? QStringLiteral("da nova CSOSN")
                              : QStringLiteral("da CSOSN nº %1").arg(fromUtf8(c.id));
}

// A change among several names its record: the clerk who sent many must know which to look at.
QString changedElsewhere(const Change& c, size_t changes) {
    if (changes <= 1)
        return kChangedElsewhere;
    return QStringLiteral(
               "A CSOSN nº %1 foi alterada ou excluída por outro usuário depois de carregada: "
               "nada foi gravado. Atualize a lista e tente novamente.")
        .arg(fromUtf8(c.id));
}

// The number of the advisory lock of a row's key: FNV-1a of its key columns, the same in every
// server process.
std::string keyLock(const Values& v) {
    uint64_t hash = 14695981039346656037ull;
    for (const F::StoredField& f : kStored) {
        if (!f.key)
            continue;
        for (unsigned char ch : textOf(v, f.field)) hash = (hash ^ ch) * 1099511628211ull;
        hash = (hash ^ 0x1F) * 1099511628211ull;  // a separator: "1"+"23" is not "12"+"3"
    }
    return std::to_string(int64_t(hash));
}

// The dates of a row to be stored: real dates, the end not before the start.
void checkWindow(const Change& c) {
    for (int field : kOptional)
        if (const auto& date = c.now[slot(field)]; date && !ValidityDate::fromIso(fromUtf8(*date)))
            refuse(QStringLiteral("Data de %1 \"%2\" inválida %3: use uma data real no formato "
                                  "AAAA-MM-DD.")
                       .arg(label(field), fromUtf8(*date), subjectOf(c)));
    const auto& start = c.now[slot(F::DTINIVIG)];
    const auto& end = c.now[slot(F::DTFIMVIG)];
    if (start && end && *end < *start)  // ISO texts order as their dates
        refuse(QStringLiteral("Vigência inválida %1: a data final %2 é anterior à data inicial %3.")
                   .arg(subjectOf(c), ValidityDate::isoToDisplay(fromUtf8(*end)),
                        ValidityDate::isoToDisplay(fromUtf8(*start))));
}

}  // namespace

// The delta's rows as the changes read them: the column of each field, and every value of a
// row within its field's size.
struct CsosnWriter::DeltaRows {
    const DataPacket& rows;
    std::array<int, F::Count> column;

    Values valuesOf(int64_t row) const {
        for (int f = 0; f < F::Count; ++f)
            if (const int c = column[size_t(f)];
                c >= 0 && characters(rows.value(size_t(row), c)) > size_t(F::size(f)))
                refuse(QStringLiteral("O valor do campo %1 (%2) excede o tamanho de %3 caracteres.")
                           .arg(F::name(f), label(f))
                           .arg(F::size(f)));
        Values v;
        for (size_t i = 0; i < kStoredCount; ++i)
            if (const int c = column[size_t(kStored[i].field)];
                c >= 0 && !rows.isNull(size_t(row), c))
                v[i] = std::string(rows.value(size_t(row), c));
        for (int field : kOptional)
            if (auto& date = v[slot(field)]; date && isBlank(*date))
                date.reset();
        return v;
    }
    bool has(int64_t row) const { return row >= 0 && size_t(row) < rows.rowCount(); }
};

namespace {

using DeltaRows = CsosnWriter::DeltaRows;

// One change of the delta, checked in everything that needs no database.
Change readChange(const DeltaRows& rows, const DeltaPacket::Change& c, const QString& fiscalGroup,
                  const QString& product) {
    Change change{c.op, {}, {}, {}};
    if (c.op != Op::Insert) {
        if (!rows.has(c.oldRow))
            refuse(QStringLiteral(
                "O pacote de alterações tem uma alteração sem o registro original."));
        change.old = rows.valuesOf(c.oldRow);
        blankCodesAsNone(change.old);
        change.id = std::string(rows.rows.value(size_t(c.oldRow), rows.column[F::NRINCIDCSOSN]));
        const bool numeric = !change.id.empty() && change.id.size() <= 18 &&
                             std::all_of(change.id.begin(), change.id.end(),
                                         [](char ch) { return ch >= '0' && ch <= '9'; });
        if (!numeric)
            refuse(QStringLiteral("Número da CSOSN \"%1\" inválido no registro original.")
                       .arg(fromUtf8(change.id)));
    }
    if (c.op != Op::Delete) {
        if (!rows.has(c.newRow))
            refuse(QStringLiteral("O pacote de alterações tem uma alteração sem o registro novo."));
        change.now = rows.valuesOf(c.newRow);
        blankCodesAsNone(change.now);
        auto& p = change.now[slot(F::CDPRODUTO)];
        p = resolve(product, p, F::CDPRODUTO);
        auto& g = change.now[slot(F::CDGRUPOFISC)];
        g = resolve(fiscalGroup, g, F::CDGRUPOFISC);
        checkNewValues(change.now);
        checkWindow(change);
    }
    return change;
}

// The parameters of a statement: the new values (insert, update), then the old row to match
// (update, delete) with no product or group as the empty text.
struct Params {
    std::array<SqlArg, 2 * kStoredCount + 1> args;
    size_t count = 0;

    void addNew(const Values& v) {
        for (const auto& value : v) args[count++] = SqlArg(value);
    }
    void addSameAsRead(const Change& c) {
        args[count++] = SqlArg(c.id);
        for (size_t i = 0; i < kStoredCount; ++i) {
            const auto& value = c.old[i];
            args[count++] = value || kStored[i].date ? SqlArg(value) : SqlArg(std::string_view());
        }
    }
    std::span<const SqlArg> span() const { return {args.data(), count}; }
};

// The stored columns of a row as the history shows them: "FIELD=value; ...".
QString describe(const Values& v) {
    QStringList parts;
    for (size_t i = 0; i < kStoredCount; ++i)
        if (!kStored[i].date || v[i])  // rows without dates read as they always did
            parts << F::name(kStored[i].field) + u'=' + qtext(v[i]).value_or(QString());
    return parts.join(QStringLiteral("; "));
}

// The history row of an accepted change: the key after the change (before it, for a deletion).
AuditTrail::Change historyOf(const Change& c) {
    const Values& key = c.op == Op::Delete ? c.old : c.now;
    auto at = [&](int field) { return qtext(key[slot(field)]).value_or(QString()); };
    AuditTrail::Change h;
    h.operation = c.op == Op::Insert ? u'I' : c.op == Op::Modify ? u'A' : u'E';
    if (c.op != Op::Insert)
        h.number = std::stoll(c.id);
    for (const F::StoredField& f : F::keyFields())
        h.key.push_back(f.required ? std::optional<QString>(at(f.field))
                                   : qtext(key[slot(f.field)]));
    h.start = qtext(key[slot(F::DTINIVIG)]);
    h.end = qtext(key[slot(F::DTFIMVIG)]);
    if (c.op != Op::Insert)
        h.oldValues = describe(c.old);
    if (c.op != Op::Delete)
        h.newValues = describe(c.now);
    return h;
}

}  // namespace

int64_t CsosnWriter::changeRows(const QString& sql, std::span<const SqlArg> args) {
    try {
        return store_.execute(sql, args);
    } catch (const StoreError& error) {
        if (error.kind() == StoreError::Kind::Unique)
            return kRefusedByKey;
        if (error.kind() == StoreError::Kind::Exclusion)
            return kRefusedByWindow;
        throw;
    }
}

struct CsosnWriter::Overlap {
    std::string number;
    std::optional<std::string> start, end;
    std::optional<std::string> tree;  // CDARVPROD of the key's product
};

std::optional<CsosnWriter::Overlap> CsosnWriter::overlapOf(const Change& c) {
    const Values& v = c.now;
    const auto& start = v[slot(F::DTINIVIG)];
    const auto& end = v[slot(F::DTFIMVIG)];
    // Two windows overlap when each starts before the other ends; a missing bound never ends
    // the window on its side. Rows without dates first: with a dateless row that is the key's
    // duplicate, as it always was.
    QString sql = QStringLiteral(
        "SELECT I.NRINCIDCSOSN, I.DTINIVIG, I.DTFIMVIG, P.CDARVPROD FROM INCIDCSOSN I LEFT JOIN "
        "PRODUTO P ON (P.CDPRODUTO = I.CDPRODUTO) WHERE (I.CDEMPRESA = ?) AND (I.IDENTSAICSOSN = "
        "?) AND (I.IDENTRSAIDOP = ?) AND (I.CDTIPOOPER = ?) AND (I.CDINSCESTA = ?) AND "
        "(COALESCE(I.CDPRODUTO, '') = ?) AND (COALESCE(I.CDGRUPOFISC, '') = ?) AND "
        "(I.IDCSOSNINTEREST = ?) AND (I.NRINCIDCSOSN <> ?)");
    // PostgreSQL: the key's hash too. Without it a prepared plan may search the exclusion
    // constraint's index by its text columns, which most rows share, and a change of many rows
    // in one transaction then reads every row stored before each one (100,000 inserts took 21
    // minutes); the hash leads that index and the key's B-tree alike.
    const bool sqlite = store_.isSqlite();
    if (!sqlite) {
        QStringList given;
        for (int i = 0; i < 8; ++i) given << QStringLiteral("CAST(? AS TEXT)");
        sql += QStringLiteral(" AND (%1 = %2)")
                   .arg(ValiditySchema::keyHash(ValiditySchema::keyColumns(QStringLiteral("I"))),
                        ValiditySchema::keyHash(given));
    }
    if (end)
        sql += QStringLiteral(" AND (I.DTINIVIG IS NULL OR I.DTINIVIG <= ?)");
    if (start)
        sql += QStringLiteral(" AND (I.DTFIMVIG IS NULL OR I.DTFIMVIG >= ?)");
    sql += QStringLiteral(
        " ORDER BY CASE WHEN I.DTINIVIG IS NULL AND I.DTFIMVIG IS NULL THEN 0 ELSE 1 END, "
        "I.NRINCIDCSOSN LIMIT 1");
    const std::string self = c.op == Op::Insert ? std::string("0") : c.id;
    const std::vector<SqlArg> key = {textOf(v, F::CDEMPRESA),    textOf(v, F::IDENTSAICSOSN),
                                     textOf(v, F::IDENTRSAIDOP), textOf(v, F::CDTIPOOPER),
                                     textOf(v, F::CDINSCESTA),   textOf(v, F::CDPRODUTO),
                                     textOf(v, F::CDGRUPOFISC),  textOf(v, F::IDCSOSNINTEREST)};
    std::vector<SqlArg> args = key;
    args.emplace_back(self);
    if (!sqlite)
        args.insert(args.end(), key.begin(), key.end());
    if (end)
        args.emplace_back(*end);
    if (start)
        args.emplace_back(*start);
    std::optional<Overlap> found;
    store_.select(sql, args, [&](const SqlRow& row) {
        auto text = [&](int column) -> std::optional<std::string> {
            if (const auto value = row.value(column))
                return std::string(*value);
            return std::nullopt;
        };
        found = Overlap{text(0).value_or(std::string()), text(1), text(2), text(3)};
    });
    return found;
}

QString CsosnWriter::overlapMessage(const Change& c, const std::optional<Overlap>& other) {
    const Values& v = c.now;
    QString row = QStringLiteral("inscrição %1, ").arg(fromUtf8(textOf(v, F::CDINSCESTA)));
    if (!v[slot(F::CDPRODUTO)])
        row += QStringLiteral("todos os produtos");
    else
        row += QStringLiteral("produto %1")
                   .arg(fromUtf8(other && other->tree ? std::string_view(*other->tree)
                                                      : textOf(v, F::CDPRODUTO)));
    if (v[slot(F::CDGRUPOFISC)])
        row += QStringLiteral(", grupo fiscal %1").arg(fromUtf8(textOf(v, F::CDGRUPOFISC)));
    if (textOf(v, F::IDCSOSNINTEREST) == "S")
        row += QStringLiteral(", interestadual");
    row += QStringLiteral(", ") + windowOf(v);
    const QString head = c.op == Op::Insert ? QStringLiteral("Inclusão Bloqueada!")
                                            : QStringLiteral("Alteração Bloqueada!");
    // The other row may be gone by now (a race on PostgreSQL), or be one of this same delta.
    const QString whom =
        other ? QStringLiteral("à da CSOSN nº %1 (%2)")
                    .arg(fromUtf8(other->number),
                         ValidityDate::window(qtext(other->start), qtext(other->end)))
              : QStringLiteral("à de outra CSOSN");
    return QStringLiteral(
               "%1 A vigência %2 (%3) se sobrepõe %4, cadastrada para os mesmos "
               "parâmetros.")
        .arg(head, subjectOf(c), row, whom);
}

QString CsosnWriter::applyChanges(const DeltaRows& rows, const DeltaPacket& delta,
                                  const QString& fiscalGroup, const QString& product,
                                  std::optional<Change>& current, const QString& who, bool apart) {
    // PostgreSQL makes each change and writes its history row in one statement; SQLite has no
    // data-modifying WITH, and its statements cost no round trip: the row follows the change.
    const bool together = !store_.isSqlite();
    static const QString kInsertWithHistory = AuditTrail::Row::withChange(kInsertSql);
    static const QString kUpdateWithHistory = AuditTrail::Row::withChange(kUpdateSql);
    static const QString kDeleteWithHistory = AuditTrail::Row::withChange(kDeleteSql);
    const size_t count = delta.changes().size();
    // A delta of many changes grows the table inside its own transaction: each statement is
    // planned for the table as it is then. A plan kept from the first changes (a small table:
    // read it whole) would read every row stored before each later change.
    if (together && count > 1 && !apart)
        store_.execDirect(QStringLiteral("SET LOCAL plan_cache_mode = force_custom_plan"));
    for (const DeltaPacket::Change& change : delta.changes()) {
        // Read again as it is applied (it was checked before the transaction).
        current = readChange(rows, change, fiscalGroup, product);
        const Change& c = *current;
        Params params;
        std::optional<AuditTrail::Row> row;
        std::vector<SqlArg> args;
        // The change's statement and its parameters, and the history row's after them.
        auto run = [&](const QString& alone, const QString& withHistory) {
            if (!together)
                return changeRows(alone, params.span());
            row.emplace(who, historyOf(c));
            args.assign(params.span().begin(), params.span().end());
            row->appendArgs(args);
            return changeRows(withHistory, args);
        };
        const QString duplicate =
            c.op == Op::Insert ? RdmCSOSN::kDuplicateInsert : RdmCSOSN::kDuplicateAlteration;
        // SQLite has no constraint over windows, and one writer at a time: the check and the
        // change run in the same transaction. PostgreSQL's constraint decides, but a refusal
        // there aborts the transaction, and only inside it do the delta's earlier changes show:
        // a delta of several changes is checked the same way, so that its refusal names the
        // right row. With both rows dateless it is the key's duplicate, which the unique index
        // answers as it always did.
        // Writers of dated rows of one key queue on a lock of that key (in every server process)
        // instead of meeting inside the exclusion constraint, where two that wait for each
        // other deadlock and are undone and sent again, again and again when many meet.
        if (c.op != Op::Delete && !store_.isSqlite() && !dateless(c.now))
            store_.select(QStringLiteral("SELECT pg_advisory_xact_lock(CAST(? AS BIGINT))"),
                          {keyLock(c.now)}, [](const SqlRow&) {});
        if (c.op != Op::Delete && (store_.isSqlite() || (count > 1 && !apart)))
            if (const std::optional<Overlap> other = overlapOf(c))
                if (!dateless(c.now) || other->start || other->end)
                    refuse(overlapMessage(c, other));
        // Refused by the unique index with no dates: the duplicate it always was; with dates
        // (the same window) or by the exclusion constraint, the overlap, which apply() names
        // once this transaction is undone.
        auto refusal = [&](int64_t outcome) {
            return outcome == kRefusedByKey && dateless(c.now) ? duplicate : kOverlapping;
        };
        switch (c.op) {
            case Op::Insert: {
                params.addNew(c.now);
                if (const int64_t outcome = run(kInsertSql, kInsertWithHistory); outcome < 0)
                    return refusal(outcome);
                break;
            }
            case Op::Modify: {
                params.addNew(c.now);
                params.addSameAsRead(c);
                const int64_t changed = run(kUpdateSql, kUpdateWithHistory);
                if (changed < 0)
                    return refusal(changed);
                if (changed == 0)
                    refuse(changedElsewhere(c, count));
                break;
            }
            case Op::Delete:
                params.addSameAsRead(c);
                if (run(kDeleteSql, kDeleteWithHistory) == 0)
                    refuse(changedElsewhere(c, count));
                break;
        }
        if (!together)
            AuditTrail::record(store_, who, historyOf(c));
    }
    return {};
}

bool CsosnWriter::applyKeyedAtOnce(const Change& c, const QString& who, const QString& requestKey,
                                   const PacketCodec::ServerResult& outcome) {
    auto keyed = [](const QString& changeSql) {
        return AuditTrail::Row::withChange(changeSql, RequestKeys::KeptWithChange::sql());
    };
    static const QString kInsertKeyed = keyed(kInsertSql);
    static const QString kUpdateKeyed = keyed(kUpdateSql);
    static const QString kDeleteKeyed = keyed(kDeleteSql);
    Params params;
    if (c.op != Op::Delete)
        params.addNew(c.now);
    if (c.op != Op::Insert)
        params.addSameAsRead(c);
    const AuditTrail::Row row(who, historyOf(c));
    const RequestKeys::KeptWithChange kept(requestKey, who, outcome);
    std::vector<SqlArg> args(params.span().begin(), params.span().end());
    kept.appendArgs(args);
    row.appendArgs(args);
    const QString& sql = c.op == Op::Insert   ? kInsertKeyed
                         : c.op == Op::Modify ? kUpdateKeyed
                                              : kDeleteKeyed;
    int64_t changed = 0;
    try {
        store_.write(
            [&] {
                changed = store_.execute(sql, args);
                return true;
            },
            true);
    } catch (const StoreError& error) {
        // A refusal by a constraint applied nothing; any other failure is the call's.
        if (error.kind() == StoreError::Kind::Unique ||
            error.kind() == StoreError::Kind::Exclusion ||
            error.kind() == StoreError::Kind::ForeignKey)
            return false;
        throw;
    }
    return changed > 0;
}

// The foreign keys refuse a row whose company, registration, operation type, product or group
// the reference tables lack (the company through the registration); this says which one, after
// the refused transaction was rolled back.
QString CsosnWriter::missingReference(const Change& change) {
    const Values& v = change.now;
    const std::string_view company = textOf(v, F::CDEMPRESA);
    long long found[5] = {};
    store_.select(kReferencesSql,
                  {company, company, textOf(v, F::CDINSCESTA), textOf(v, F::IDENTRSAIDOP),
                   textOf(v, F::CDTIPOOPER), textOf(v, F::CDPRODUTO), textOf(v, F::CDGRUPOFISC)},
                  [&](const SqlRow& row) {
                      for (int i = 0; i < 5; ++i) found[i] = row.number(i);
                  });
    auto text = [&](int field) { return fromUtf8(textOf(v, field)); };
    if (!found[0])
        return QStringLiteral("Empresa %1 não cadastrada.").arg(text(F::CDEMPRESA));
    if (!found[1])
        return QStringLiteral("Inscrição estadual %1 não cadastrada para a empresa %2.")
            .arg(text(F::CDINSCESTA), text(F::CDEMPRESA));
    if (!found[2])
        return QStringLiteral("Tipo de operação %1 não cadastrado para %2.")
            .arg(text(F::CDTIPOOPER), textOf(v, F::IDENTRSAIDOP) == "E" ? QStringLiteral("entrada")
                                                                        : QStringLiteral("saída"));
    if (v[slot(F::CDPRODUTO)] && !found[3])
        return QStringLiteral("Produto %1 não cadastrado.").arg(text(F::CDPRODUTO));
    if (v[slot(F::CDGRUPOFISC)] && !found[4])
        return QStringLiteral("Grupo fiscal %1 não cadastrado.").arg(text(F::CDGRUPOFISC));
    // The IBS/CBS codes were found valid before the transaction; a revision of the tables may
    // have come in between.
    const QDate day = codesDay(v);
    try {
        if (v[slot(F::CDCSTIBSCBS)])
            ClassificationCheck::requireValid(store_, ReferenceTable::cstIbsCbs(),
                                              text(F::CDCSTIBSCBS), day);
        if (v[slot(F::CDCLASSTRIB)])
            ClassificationCheck::requireValid(store_, ReferenceTable::classTrib(),
                                              text(F::CDCLASSTRIB), day);
    } catch (const Exception& e) {
        return e.message();
    }
    return QStringLiteral(
        "Um dos códigos informados (empresa, inscrição estadual, tipo de operação, produto, "
        "grupo fiscal, CST IBS/CBS ou classificação tributária) não está cadastrado.");
}

// An IBS/CBS code newly given to an assignment must be valid on the first day it will be used
// (the row's start when that is ahead, else the day of the change); a row that keeps the code it
// had keeps it even after a revision of the tables ended it. Read before the change's
// transaction: rows without codes cost nothing more, and each code is read once per delta and
// day (valid holds those found valid).
void CsosnWriter::checkNewCodes(const Change& c, QSet<QString>& valid) {
    if (c.op == Op::Delete)
        return;
    for (int field : {F::CDCSTIBSCBS, F::CDCLASSTRIB}) {
        const auto& value = c.now[slot(field)];
        if (!value || (c.op == Op::Modify && c.old[slot(field)] == value))
            continue;
        const QString code = fromUtf8(*value);
        const QDate day = codesDay(c.now);
        const QString known =
            QString::number(field) + u':' + code + u':' + day.toString(Qt::ISODate);
        if (valid.contains(known))
            continue;
        ClassificationCheck::requireValid(
            store_,
            field == F::CDCSTIBSCBS ? ReferenceTable::cstIbsCbs() : ReferenceTable::classTrib(),
            code, day);
        valid.insert(known);
    }
}

std::vector<QString> CsosnWriter::refusals(const DeltaPacket& delta, const QString& fiscalGroup,
                                           const QString& product) {
    const DeltaRows rows{delta.rows(), deltaColumns(delta)};
    std::vector<QString> found;
    found.reserve(delta.changes().size());
    QSet<QString> valid;
    for (const DeltaPacket::Change& c : delta.changes()) {
        try {
            checkNewCodes(readChange(rows, c, fiscalGroup, product), valid);
            found.emplace_back();
        } catch (const Exception& e) {
            found.push_back(e.message());
        }
    }
    return found;
}

namespace {

// The outcome kept for a key, for the caller who repeats it.
PacketCodec::ServerResult repeated(const RequestKeys::Stored& stored, const QString& who) {
    if (stored.user != who)
        refuse(
            QStringLiteral("A chave desta requisição já foi usada por outro usuário; o cliente "
                           "deve escolher outra."));
    return stored.outcome;
}

}  // namespace

PacketCodec::ServerResult CsosnWriter::applyApart(const DeltaPacket& delta, const QString& who) {
    return applyDelta(delta, RdmCSOSN::kNoCode, RdmCSOSN::kNoCode, who, {}, true);
}

PacketCodec::ServerResult CsosnWriter::apply(const DeltaPacket& delta, const QString& fiscalGroup,
                                             const QString& product, const QString& who,
                                             const QString& requestKey) {
    return applyDelta(delta, fiscalGroup, product, who, requestKey, false);
}

PacketCodec::ServerResult CsosnWriter::applyDelta(const DeltaPacket& delta,
                                                  const QString& fiscalGroup,
                                                  const QString& product, const QString& who,
                                                  const QString& requestKey, bool apart) {
    // Every change is read and checked before anything is written, and read again as it is
    // applied: a large delta is held once, as it came, and never a second time as changes.
    const DeltaRows rows{delta.rows(), deltaColumns(delta)};
    const bool keyed = !requestKey.isEmpty();
    std::optional<Change> first;
    QSet<QString> valid;
    for (const DeltaPacket::Change& c : delta.changes()) {
        Change change = readChange(rows, c, fiscalGroup, product);
        checkNewCodes(change, valid);
        if (!first)
            first = std::move(change);
    }
    // One change on PostgreSQL is one statement: its own transaction, without the round trips
    // of BEGIN and COMMIT.
    const bool oneStatement = !store_.isSqlite() && delta.changes().size() == 1 &&
                              (first->op == Op::Delete || dateless(first->now));

    PacketCodec::ServerResult success;
    success.ok = true;
    success.data = F::errorPacket();
    success.byref = {fiscalGroup, product};

    if (keyed) {
        RequestKeys::purgeOld(store_);
        // A first delivery, the usual case, needs no look-up of its key: the statement keeps
        // the key with the change; what it did not apply goes the general way below.
        if (oneStatement && applyKeyedAtOnce(*first, who, requestKey, success))
            return success;
    }

    QString duplicate;
    std::optional<Change> current;
    try {
        // A keyed write here keeps its outcome first: a repeat finds the key kept (Taken, the
        // change not run), and one arriving meanwhile waits on the key's row and then does.
        store_.write(
            [&] {
                if (keyed)
                    RequestKeys::keep(store_, requestKey, who, success);
                duplicate = applyChanges(rows, delta, fiscalGroup, product, current, who, apart);
                return duplicate.isEmpty();
            },
            !keyed && oneStatement);
    } catch (const RequestKeys::Taken&) {
        // Kept by this key's first delivery, or by a repeat that came first.
        if (const auto stored = RequestKeys::find(store_, requestKey))
            return repeated(*stored, who);
        refuse(QStringLiteral("A chave desta requisição expirou; o cliente deve escolher outra."));
    } catch (const StoreError& error) {
        if (error.kind() != StoreError::Kind::ForeignKey || !current)
            throw;
        if (current->op == Op::Delete)
            refuse(QStringLiteral(
                "A CSOSN não pode ser excluída porque é utilizada em documentos fiscais."));
        refuse(missingReference(*current));
    }

    if (duplicate == kOverlapping) {
        // Read after the refused transaction, so that a row that won a race shows too.
        const std::optional<Overlap> other = overlapOf(*current);
        if (other && dateless(current->now) && !other->start && !other->end)
            duplicate = current->op == Op::Insert ? RdmCSOSN::kDuplicateInsert
                                                  : RdmCSOSN::kDuplicateAlteration;
        else
            refuse(overlapMessage(*current, other));
    }

    if (duplicate.isEmpty())
        return success;
    PacketCodec::ServerResult result = success;
    result.data = F::errorPacket({duplicate});
    return result;
}
