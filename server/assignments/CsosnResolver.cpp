#include "CsosnResolver.h"

#include "Exception.h"
#include "PacketCodec.h"
#include "ResolveFields.h"
#include "Store.h"
#include "ValidityDate.h"

#include <QStringList>
#include <algorithm>
#include <array>
#include <string>
#include <unordered_map>
#include <vector>

namespace R = ResolveFields;

namespace {

QString fromUtf8(std::string_view s) {
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

// The levels, most specific first; their numbers order the candidates.
enum Level { ProductAndGroup = 1, Product = 2, Group = 3, All = 4 };

const QString& levelName(int level) {
    static const std::array<QString, 4> names = {R::kLevelProductAndGroup, R::kLevelProduct,
                                                 R::kLevelGroup, R::kLevelAll};
    return names[size_t(std::clamp(level, 1, 4) - 1)];
}

// The item's fields, by their place in the call's packet.
enum ItemField { Company, Registration, Direction, OperationType, ProductCode, Interstate, Date };

struct Rule {
    int level = All;
    std::string number, csosn, cst, classification, product, group, start, end;

    bool holdsOn(std::string_view date) const {
        return (start.empty() || start <= date) && (end.empty() || date <= end);
    }
};

// What the store holds for one key: the product's group, whether the product exists, and the
// rules of every level whatever their windows.
struct Candidates {
    bool known = false;
    std::string group;
    std::vector<Rule> rules;
};

// The rules of every key, each expanded into the levels its product can reach, with the
// product's group: one statement for the whole call. SQLite reads the keys with json_each,
// PostgreSQL with json_array_elements; the rest is the same on both.
QString resolveSql(bool sqlite) {
    const QString keys =
        sqlite
            ? QStringLiteral(
                  "SELECT j.key AS n, json_extract(j.value, '$[0]') AS emp, "
                  "json_extract(j.value, '$[1]') AS insc, json_extract(j.value, '$[2]') AS dir, "
                  "json_extract(j.value, '$[3]') AS oper, json_extract(j.value, '$[4]') AS prod, "
                  "json_extract(j.value, '$[5]') AS inter FROM json_each(?) j")
            : QStringLiteral(
                  "SELECT j.n - 1 AS n, j.v->>0 AS emp, j.v->>1 AS insc, j.v->>2 AS dir, "
                  "j.v->>3 AS oper, j.v->>4 AS prod, j.v->>5 AS inter "
                  "FROM json_array_elements(CAST(? AS json)) WITH ORDINALITY AS j(v, n)");
    return QStringLiteral(
               "WITH k AS MATERIALIZED (%1), "
               "g AS MATERIALIZED (SELECT k.n, k.emp, k.insc, k.dir, k.oper, k.prod, k.inter, "
               "COALESCE(p.CDGRUPOFISC, '') AS grp, "
               "CASE WHEN p.CDPRODUTO IS NULL THEN 'N' ELSE 'S' END AS known "
               "FROM k LEFT JOIN PRODUTO p ON p.CDPRODUTO = k.prod), "
               "l AS (SELECT n, emp, insc, dir, oper, inter, prod AS lp, grp AS lg, 1 AS nivel "
               "FROM g WHERE grp <> '' "
               "UNION ALL SELECT n, emp, insc, dir, oper, inter, prod, '', 2 FROM g "
               "UNION ALL SELECT n, emp, insc, dir, oper, inter, '', grp, 3 FROM g WHERE grp <> '' "
               "UNION ALL SELECT n, emp, insc, dir, oper, inter, '', '', 4 FROM g) "
               "SELECT n, 0, grp, known, NULL, NULL, NULL, NULL, NULL, NULL FROM g "
               "UNION ALL "
               "SELECT l.n, l.nivel, CAST(a.NRINCIDCSOSN AS VARCHAR(20)), a.CDFISCOPERSN, "
               "a.CDCSTIBSCBS, a.CDCLASSTRIB, a.CDPRODUTO, a.CDGRUPOFISC, "
               "CAST(a.DTINIVIG AS VARCHAR(10)), CAST(a.DTFIMVIG AS VARCHAR(10)) "
               "FROM l JOIN INCIDCSOSN a ON a.CDEMPRESA = l.emp AND a.IDENTSAICSOSN = l.dir "
               "AND a.IDENTRSAIDOP = l.dir AND a.CDTIPOOPER = l.oper AND a.CDINSCESTA = l.insc "
               "AND COALESCE(a.CDPRODUTO, '') = l.lp AND COALESCE(a.CDGRUPOFISC, '') = l.lg "
               "AND a.IDCSOSNINTEREST = l.inter")
        .arg(keys);
}

// A value shown in a message, bounded so that the reason fits its field.
QString shown(std::string_view value) {
    return fromUtf8(value).left(20);
}

// Why an item cannot be resolved, every reason found; empty when it can.
QString itemErrors(const std::array<std::string_view, 7>& v, const std::array<bool, 7>& null) {
    QStringList why;
    auto text = [&](ItemField f, int size, const char* empty, const char* invalid) {
        if (null[f] || v[f].empty())
            why << QString::fromUtf8(empty);
        else if (fromUtf8(v[f]).size() > size)
            why << QStringLiteral("%1: %2").arg(QString::fromUtf8(invalid), shown(v[f]));
    };
    text(Company, 2, "Empresa vazia", "Empresa inválida");
    text(Registration, 16, "Inscrição estadual vazia", "Inscrição estadual inválida");
    if (!null[Registration] && v[Registration] == "T")
        why << QStringLiteral("Inscrição estadual inválida: T (um item é de uma inscrição)");
    if (v[Direction] != "E" && v[Direction] != "S")
        why << QStringLiteral("Entrada/saída inválida: \"%1\" (use E ou S)")
                   .arg(shown(v[Direction]));
    text(OperationType, 2, "Tipo de operação vazio", "Tipo de operação inválido");
    text(ProductCode, 10, "Produto vazio", "Produto inválido");
    if (v[Interstate] != "S" && v[Interstate] != "N")
        why << QStringLiteral("Indicador interestadual inválido: \"%1\" (use S ou N)")
                   .arg(shown(v[Interstate]));
    if (null[Date] || v[Date].empty())
        why << QStringLiteral("Data vazia");
    else if (!ValidityDate::fromIso(fromUtf8(v[Date])))
        why << QStringLiteral("Data inválida: %1").arg(shown(v[Date]));
    return why.join(QStringLiteral("; ")).left(200);
}

// Appends an answer row: the item, its situation, and a rule's values where there is one.
void addRow(DataPacket& out, size_t item, const QString& situation, const Rule* rule,
            const QString& reason) {
    const size_t r = out.appendRow();
    out.setValue(r, R::ITEM, std::to_string(item));
    out.setValue(r, R::SITUACAO, situation);
    if (rule) {
        out.setValue(r, R::NIVEL, levelName(rule->level));
        auto set = [&](int field, const std::string& value) {
            if (!value.empty())
                out.setValue(r, field, std::string_view(value));
        };
        set(R::NRINCIDCSOSN, rule->number);
        set(R::CDFISCOPERSN, rule->csosn);
        set(R::CDCSTIBSCBS, rule->cst);
        set(R::CDCLASSTRIB, rule->classification);
        set(R::CDPRODUTO, rule->product);
        set(R::CDGRUPOFISC, rule->group);
        set(R::DTINIVIG, rule->start);
        set(R::DTFIMVIG, rule->end);
    }
    if (!reason.isEmpty())
        out.setValue(r, R::MOTIVO, reason);
}

}  // namespace

DataPacket CsosnResolver::resolve(const DataPacket& items) {
    const std::vector<PacketField> wanted = R::itemFields();
    std::array<int, 7> at{};
    for (size_t f = 0; f < wanted.size(); ++f) {
        at[f] = items.fieldIndex(wanted[f].name);
        if (at[f] < 0)
            throw MalformedItems{QStringLiteral("O pacote de itens de %1 não tem o campo %2.")
                                     .arg(QStringLiteral("ResolveCSOSN"), wanted[f].name)};
    }
    if (items.rowCount() > kMaxItems)
        throw Exception(QStringLiteral("ResolveCSOSN aceita até %1 itens por chamada; vieram %2. "
                                       "Divida os itens em chamadas menores.")
                            .arg(kMaxItems)
                            .arg(items.rowCount()));

    // Each item's key (the date aside) once, in the order first met.
    const size_t count = items.rowCount();
    std::vector<QString> errors(count);
    std::vector<int> keyOf(count, -1);
    std::unordered_map<std::string, int> keys;
    std::string json = "[";
    for (size_t i = 0; i < count; ++i) {
        std::array<std::string_view, 7> v;
        std::array<bool, 7> null{};
        for (size_t f = 0; f < 7; ++f) {
            v[f] = items.value(i, at[f]);
            null[f] = items.isNull(i, at[f]);
        }
        errors[i] = itemErrors(v, null);
        if (!errors[i].isEmpty())
            continue;
        std::string key;
        for (ItemField f :
             {Company, Registration, Direction, OperationType, ProductCode, Interstate}) {
            PacketCodec::appendJsonString(key, v[f]);
            key += ',';
        }
        key.pop_back();
        const auto [it, added] = keys.emplace(std::move(key), int(keys.size()));
        keyOf[i] = it->second;
        if (added) {
            if (json.size() > 1)
                json += ',';
            json += '[';
            json += it->first;
            json += ']';
        }
    }
    json += ']';

    std::vector<Candidates> found(keys.size());
    if (!keys.empty())
        store_.select(resolveSql(store_.isSqlite()), {SqlArg(json)}, [&](const SqlRow& row) {
            const long long n = row.number(0);
            if (n < 0 || size_t(n) >= found.size())
                return;
            Candidates& c = found[size_t(n)];
            auto text = [&](int column) { return std::string(row.value(column).value_or("")); };
            const int level = int(row.number(1));
            if (level == 0) {
                c.group = text(2);
                c.known = text(3) == "S";
                return;
            }
            c.rules.push_back(Rule{level, text(2), text(3), text(4), text(5), text(6), text(7),
                                   text(8), text(9)});
        });
    // The order a list of candidates keeps: by level, then by window.
    for (Candidates& c : found)
        std::sort(c.rules.begin(), c.rules.end(), [](const Rule& a, const Rule& b) {
            if (a.level != b.level)
                return a.level < b.level;
            if (a.start != b.start)
                return a.start < b.start;
            return a.number.size() != b.number.size() ? a.number.size() < b.number.size()
                                                      : a.number < b.number;
        });

    DataPacket out(R::answerFields());
    for (size_t i = 0; i < count; ++i) {
        const size_t item = i + 1;
        if (!errors[i].isEmpty()) {
            addRow(out, item, R::kInvalid, nullptr, errors[i]);
            continue;
        }
        const Candidates& c = found[size_t(keyOf[i])];
        if (!c.known) {
            addRow(out, item, R::kInvalid, nullptr,
                   QStringLiteral("Produto não cadastrado: %1")
                       .arg(shown(items.value(i, at[ProductCode]))));
            continue;
        }
        const std::string_view date = items.value(i, at[Date]);
        const Rule* winner = nullptr;
        for (const Rule& r : c.rules)
            if (r.holdsOn(date)) {
                winner = &r;
                break;
            }
        if (winner)
            addRow(out, item, R::kApplies, winner, {});
        else
            addRow(out, item, R::kNoRule, nullptr, R::kNoRuleReason);
        const QString shownDate = ValidityDate::isoToDisplay(fromUtf8(date));
        for (const Rule& r : c.rules) {
            if (&r == winner)
                continue;
            addRow(out, item, R::kLost, &r,
                   !r.holdsOn(date) ? QStringLiteral("fora da vigência em %1").arg(shownDate)
                                    : QStringLiteral("perde para a CSOSN nº %1 (%2)")
                                          .arg(fromUtf8(winner->number), levelName(winner->level)));
        }
    }
    return out;
}
