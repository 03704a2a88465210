/*
 * Turns a delta into INSERT, UPDATE and DELETE statements on INCIDCSOSN. readDelta() first checks
 * the packet and converts it into Change records without touching the database; apply() then runs
 * them in order inside one store_.write call. Updates and deletions compare the whole row with
 * what the client read, so a row altered meanwhile matches nothing and is refused. Duplicate keys
 * come back as a result row, while other refusals leave as exceptions. The order of kStored ties
 * together the Values array, the SQL placeholders and the binding code.
 */
#include "CsosnWriter.h"

#include "CsosnFields.h"
#include "RdmCSOSN.h"
#include "Store.h"
#include "StoreError.h"

#include <QVariant>
#include <algorithm>
#include <array>
#include <optional>
#include <vector>

namespace {

using Op = DeltaPacket::Op;
namespace F = CsosnFields;

// The columns of INCIDCSOSN that a row of the delta sets, in statement order.
constexpr int kStored[] = {F::CDEMPRESA,    F::CDINSCESTA,      F::IDENTSAICSOSN,
                           F::IDENTRSAIDOP, F::CDTIPOOPER,      F::CDPRODUTO,
                           F::CDGRUPOFISC,  F::IDCSOSNINTEREST, F::CDFISCOPERSN};

// The nine columns stand in the order of kStored, because the values are bound by position. A
// column added or moved here must change in kStored, kSameAsRead and kUpdateSql too.
const QString kInsertSql = QStringLiteral(
    "INSERT INTO INCIDCSOSN (CDEMPRESA, CDINSCESTA, IDENTSAICSOSN, IDENTRSAIDOP, CDTIPOOPER, "
    "CDPRODUTO, CDGRUPOFISC, IDCSOSNINTEREST, CDFISCOPERSN) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)");

// A stored row matches the old row that the client read when every stored column still holds
// what it held then; no product and no group read as the empty text.
const QString kSameAsRead = QStringLiteral(
    "(NRINCIDCSOSN = ?) AND (CDEMPRESA = ?) AND (CDINSCESTA = ?) AND (IDENTSAICSOSN = ?) AND "
    "(IDENTRSAIDOP = ?) AND (CDTIPOOPER = ?) AND (COALESCE(CDPRODUTO, '') = ?) AND "
    "(COALESCE(CDGRUPOFISC, '') = ?) AND (IDCSOSNINTEREST = ?) AND (CDFISCOPERSN = ?)");

// Takes 19 values: positions 0 to 8 are the new columns, 9 is the number of the row and 10 to 18
// are the old columns. kSameAsRead has to be defined above this constant and kDeleteSql, since
// constants of one source file are initialised in the order of their definition.
const QString kUpdateSql =
    QStringLiteral(
        "UPDATE INCIDCSOSN SET CDEMPRESA = ?, CDINSCESTA = ?, IDENTSAICSOSN = ?, "
        "IDENTRSAIDOP = ?, CDTIPOOPER = ?, CDPRODUTO = ?, CDGRUPOFISC = ?, IDCSOSNINTEREST = ?, "
        "CDFISCOPERSN = ? WHERE ") +
    kSameAsRead;

// Takes ten values: the number of the row, then the nine old columns.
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

// Gives the wording used for a field in messages to the user; a field without its own wording
// falls back to its column name.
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
        default:
            return F::name(field);
    }
}

// Leaves by exception, so the checks that call it need no return afterwards.
[[noreturn]] void refuse(const QString& message) {
    throw Exception(message);
}

// Counts characters rather than bytes by skipping UTF-8 continuation bytes, whose top two bits are
// 10. "ção" has 5 bytes but counts as 3, so accented text is not refused too early.
size_t characters(std::string_view utf8) {
    size_t n = 0;
    for (unsigned char c : utf8) n += (c & 0xC0) != 0x80;
    return n;
}

// A row of INCIDCSOSN as the delta gives it: the nine stored columns (null = std::nullopt).
using Values = std::array<std::optional<QString>, std::size(kStored)>;

// One checked change, detached from the packet. An insert leaves id and old empty, a deletion
// leaves now empty; otherwise id consists of digits and now has passed checkNewValues().
struct Change {
    Op op;
    QString id;  // NRINCIDCSOSN of the old row (modify, delete)
    Values old;
    Values now;
};

// Gives the position of a field within Values, for example 5 for CDPRODUTO. Callers use the result
// as an index without testing for -1, so they may pass only fields listed in kStored.
int slot(int field) {
    for (size_t i = 0; i < std::size(kStored); ++i)
        if (kStored[i] == field)
            return int(i);
    return -1;
}

// What to store for the product or the group: the by-reference string decides, "" leaves the
// row's own value.
std::optional<QString> resolve(const QString& given, const std::optional<QString>& fromRow,
                               int field) {
    if (given == RdmCSOSN::kRemovedCode)
        return std::nullopt;
    // An empty text in the row counts as no code, so that NULL is stored and not a code of zero
    // length that the reference table would have to contain.
    if (given.isEmpty())
        return fromRow && !fromRow->isEmpty() ? fromRow : std::nullopt;
    // The string arrives beside the delta, so the size check in readDelta() does not cover it.
    if (given.size() > F::size(field))
        refuse(QStringLiteral("O código de %1 \"%2\" excede o tamanho de %3 caracteres.")
                   .arg(label(field), given)
                   .arg(F::size(field)));
    return given;
}

// Checks the values that an inserted or modified row must have; an absent value is treated as
// empty and refused. Product and group are left out because they are optional. Whether the codes
// exist is left to the foreign keys.
void checkNewValues(const Values& v) {
    auto value = [&](int field) { return v[size_t(slot(field))].value_or(QString()); };
    for (int field : {F::CDEMPRESA, F::CDINSCESTA, F::CDTIPOOPER})
        if (value(field).trimmed().isEmpty())
            refuse(QStringLiteral("O campo %1 (%2) deve ser informado.")
                       .arg(F::name(field), label(field)));
    // The comparison is exact: a lower-case "e" or an absent value is refused.
    for (int field : {F::IDENTSAICSOSN, F::IDENTRSAIDOP}) {
        const QString d = value(field);
        if (d != u"E" && d != u"S")
            refuse(QStringLiteral("Valor \"%1\" inválido para %2: use E (entrada) ou S (saída).")
                       .arg(d, label(field)));
    }
    const QString interstate = value(F::IDCSOSNINTEREST);
    if (interstate != u"S" && interstate != u"N")
        refuse(QStringLiteral("Valor \"%1\" inválido para operação interestadual: use S ou N.")
                   .arg(interstate));
    const QString code = value(F::CDFISCOPERSN);
    if (code.trimmed().isEmpty())
        refuse(QStringLiteral("CSOSN deve ser informado."));
    if (!F::validCodes().contains(code))
        refuse(QStringLiteral("CSOSN \"%1\" inválido: os códigos válidos são %2.")
                   .arg(code, F::validCodes().join(QStringLiteral(", "))));
}

// Reads the delta into changes, checking everything that needs no database.
std::vector<Change> readDelta(const DeltaPacket& delta, const QString& fiscalGroup,
                              const QString& product) {
    // The checks build on each other: first the columns are located, then the required ones are
    // demanded, then sizes are tested, and only then are rows read through the column map.
    const DataPacket& rows = delta.rows();
    // Column of the delta for each of the sixteen fields, -1 when absent.
    std::array<int, F::Count> column;
    column.fill(-1);
    // Columns may come in any order. Unknown names are ignored, and if a name occurs twice the
    // later column counts.
    for (int c = 0; c < rows.fieldCount(); ++c)
        if (const int f = F::indexOf(rows.fields()[size_t(c)].name); f >= 0)
            column[size_t(f)] = c;
    // All nine stored columns are required even for a delta of deletions, because their old values
    // are part of the WHERE clause.
    for (int field : kStored)
        if (column[size_t(field)] < 0)
            refuse(
                QStringLiteral("O pacote de alterações não tem o campo %1.").arg(F::name(field)));
    // A delta of inserts alone may omit the row number, as there is no stored row to find.
    const bool needsId =
        std::any_of(delta.changes().begin(), delta.changes().end(),
                    [](const DeltaPacket::Change& c) { return c.op != Op::Insert; });
    if (needsId && column[F::NRINCIDCSOSN] < 0)
        refuse(QStringLiteral("O pacote de alterações não tem o campo NRINCIDCSOSN."));

    // Every value of a known field within its size, in every row.
    for (size_t r = 0; r < rows.rowCount(); ++r)
        for (int f = 0; f < F::Count; ++f)
            if (const int c = column[size_t(f)];
                c >= 0 && characters(rows.value(r, c)) > size_t(F::size(f)))
                refuse(QStringLiteral("O valor do campo %1 (%2) excede o tamanho de %3 caracteres.")
                           .arg(F::name(f), label(f))
                           .arg(F::size(f)));

    // Indexes the packet with the column map unchecked, which works because a missing stored
    // column was refused above.
    auto valuesOf = [&](int64_t row) {
        Values v;
        for (size_t i = 0; i < std::size(kStored); ++i) {
            const int c = column[size_t(kStored[i])];
            if (!rows.isNull(size_t(row), c))
                v[i] = rows.text(size_t(row), c);
        }
        return v;
    };
    // Row numbers come from the packet, so negative ones and those past the end are caught before
    // use.
    auto rowIn = [&](int64_t row) { return row >= 0 && size_t(row) < rows.rowCount(); };

    std::vector<Change> changes;
    for (const DeltaPacket::Change& c : delta.changes()) {
        Change change{c.op, {}, {}, {}};
        if (c.op != Op::Insert) {
            if (!rowIn(c.oldRow))
                refuse(QStringLiteral(
                    "O pacote de alterações tem uma alteração sem o registro original."));
            change.old = valuesOf(c.oldRow);
            change.id = rows.text(size_t(c.oldRow), column[F::NRINCIDCSOSN]);
            // An empty number fails here as well; requiring digits keeps a sign or other text out
            // of the later conversion to an integer.
            bool numeric = !change.id.isEmpty();
            for (QChar ch : change.id) numeric = numeric && ch >= u'0' && ch <= u'9';
            if (!numeric)
                refuse(QStringLiteral("Número da CSOSN \"%1\" inválido no registro original.")
                           .arg(change.id));
        }
        if (c.op != Op::Delete) {
            if (!rowIn(c.newRow))
                refuse(QStringLiteral(
                    "O pacote de alterações tem uma alteração sem o registro novo."));
            change.now = valuesOf(c.newRow);
            // The same two by-reference strings apply to every inserted or modified row of the
            // delta. With product "10" and two such rows, both are stored with product 10.
            auto& p = change.now[size_t(slot(F::CDPRODUTO))];
            p = resolve(product, p, F::CDPRODUTO);
            auto& g = change.now[size_t(slot(F::CDGRUPOFISC))];
            g = resolve(fiscalGroup, g, F::CDGRUPOFISC);
            checkNewValues(change.now);
        }
        changes.push_back(std::move(change));
    }
    return changes;
}

// Qt SQL binds a null QString as NULL; an absent value compared with COALESCE(..., '') or
// looked up must be the empty text instead.
QString text(const std::optional<QString>& value) {
    return value && !value->isNull() ? *value : QStringLiteral("");
}

// Keeps "no value" and "empty text" apart when storing: std::nullopt becomes a NULL of string
// type, an empty string stays ''. The comparison with the old row uses text() instead, where both
// become ''.
QVariant bindable(const std::optional<QString>& value) {
    return value ? QVariant(text(value)) : QVariant(QMetaType::fromType<QString>());
}

}  // namespace

PacketCodec::ServerResult CsosnWriter::apply(const DeltaPacket& delta, const QString& fiscalGroup,
                                             const QString& product) {
    // Runs before the transaction is opened, so a malformed delta is refused without any database
    // work.
    const std::vector<Change> changes = readDelta(delta, fiscalGroup, product);

    auto value = [](const Values& v, int field) { return v[size_t(slot(field))]; };

    // The foreign keys refuse a row whose company, registration, operation type, product or
    // group the reference tables lack (the company through the registration); this says which
    // one, after the refused transaction was rolled back.
    auto explainMissingReference = [&](const Values& v) -> QString {
        QSqlQuery& q = store_.statement(kReferencesSql);
        const QString company = text(value(v, F::CDEMPRESA));
        const QVariant binds[] = {company,
                                  company,
                                  text(value(v, F::CDINSCESTA)),
                                  text(value(v, F::IDENTRSAIDOP)),
                                  text(value(v, F::CDTIPOOPER)),
                                  text(value(v, F::CDPRODUTO)),
                                  text(value(v, F::CDGRUPOFISC))};
        for (int i = 0; i < int(std::size(binds)); ++i) q.bindValue(i, binds[i]);
        store_.exec(q);
        // The counts come in the order company, registration, operation type, product, group. They
        // are tested in that order, since a registration is looked up within its company and would
        // also be missing if the company were.
        int found[5] = {};
        if (q.next())
            for (int i = 0; i < 5; ++i) found[i] = q.value(i).toInt();
        q.finish();
        if (!found[0])
            return QStringLiteral("Empresa %1 não cadastrada.").arg(company);
        if (!found[1])
            return QStringLiteral("Inscrição estadual %1 não cadastrada para a empresa %2.")
                .arg(*value(v, F::CDINSCESTA), company);
        if (!found[2])
            return QStringLiteral("Tipo de operação %1 não cadastrado para %2.")
                .arg(*value(v, F::CDTIPOOPER), value(v, F::IDENTRSAIDOP) == u"E"
                                                   ? QStringLiteral("entrada")
                                                   : QStringLiteral("saída"));
        // An absent product is looked up as '' and may well count 0, so the count matters only
        // when the row names a product. The same holds for the group below. The fields
        // dereferenced above need no such test because checkNewValues() demanded them.
        if (value(v, F::CDPRODUTO) && !found[3])
            return QStringLiteral("Produto %1 não cadastrado.").arg(*value(v, F::CDPRODUTO));
        if (value(v, F::CDGRUPOFISC) && !found[4])
            return QStringLiteral("Grupo fiscal %1 não cadastrado.").arg(*value(v, F::CDGRUPOFISC));
        // Reached when the lookup finds each code the row names, for example because the missing
        // one was registered after the refusal.
        return QStringLiteral(
            "Um dos códigos informados (empresa, inscrição estadual, tipo de operação, produto "
            "ou grupo fiscal) não está cadastrado.");
    };

    // The position is passed by reference so that the next binding continues where this one
    // stopped: after the nine new values of an update it stands at 9, where bindSameAsRead() puts
    // the row number.
    auto bindValues = [&](QSqlQuery& q, int& position, const Values& v) {
        for (const auto& x : v) q.bindValue(position++, bindable(x));
    };
    auto bindSameAsRead = [&](QSqlQuery& q, int& position, const Change& c) {
        q.bindValue(position++, c.id.toLongLong());
        for (const auto& x : c.old) q.bindValue(position++, text(x));
    };

    // Runs a statement that a unique index may refuse; returns the rows it changed, or -1 for
    // a duplicate key.
    auto run = [&](QSqlQuery& q) -> int {
        try {
            store_.exec(q);
        } catch (const StoreError& error) {
            if (error.kind() == StoreError::Kind::Unique)
                return -1;
            throw;
        }
        // Must be read before finish(): Qt answers -1 for an inactive query, and the callers would
        // take that for a duplicate key.
        const int affected = q.numRowsAffected();
        q.finish();
        return affected;
    };

    QString duplicate;
    // Remembers the change being applied, so that the handler below can tell which row a foreign
    // key refused. It stays null if the failure comes before the first change.
    const Change* current = nullptr;
    try {
        store_.write(
            [&] {
                // Clears the answer of an earlier run, in case the function is run again.
                duplicate.clear();
                for (const Change& c : changes) {
                    current = &c;
                    int position = 0;
                    switch (c.op) {
                        case Op::Insert: {
                            QSqlQuery& q = store_.statement(kInsertSql);
                            bindValues(q, position, c.now);
                            // A single duplicate ends the whole delta: returning false skips the
                            // remaining changes, and the earlier ones are not kept either.
                            if (run(q) < 0) {
                                duplicate = RdmCSOSN::kDuplicateInsert;
                                return false;
                            }
                            break;
                        }
                        case Op::Modify: {
                            QSqlQuery& q = store_.statement(kUpdateSql);
                            bindValues(q, position, c.now);
                            bindSameAsRead(q, position, c);
                            const int affected = run(q);
                            if (affected < 0) {
                                duplicate = RdmCSOSN::kDuplicateAlteration;
                                return false;
                            }
                            // No row matched the old values, so another user has altered or
                            // removed it. The exception abandons the changes already applied in
                            // this transaction.
                            if (affected == 0)
                                refuse(kChangedElsewhere);
                            break;
                        }
                        case Op::Delete: {
                            QSqlQuery& q = store_.statement(kDeleteSql);
                            bindSameAsRead(q, position, c);
                            // A deletion matches the old values too, so a row altered since it was
                            // read is not deleted unseen.
                            if (run(q) == 0)
                                refuse(kChangedElsewhere);
                            break;
                        }
                    }
                }
                return true;
            },
            changes.size() == 1);
    } catch (const StoreError& error) {
        if (error.kind() != StoreError::Kind::ForeignKey || !current)
            throw;
        // For a deletion the foreign key works in the other direction: other rows still refer to
        // this one, so there is no missing code to look for.
        if (current->op == Op::Delete)
            refuse(QStringLiteral(
                "A CSOSN não pode ser excluída porque é utilizada em documentos fiscais."));
        refuse(explainMissingReference(current->now));
    }

    PacketCodec::ServerResult result;
    result.ok = true;
    // A duplicate is still a successful call; the client recognises it by the row in the packet,
    // which is otherwise empty.
    result.data = duplicate.isEmpty() ? F::errorPacket() : F::errorPacket({duplicate});
    // The group comes before the product, as CsosnModule::SetCSOSN reads them by index.
    result.byref = {fiscalGroup, product};
    return result;
}
