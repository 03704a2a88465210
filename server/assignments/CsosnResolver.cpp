#include "CsosnResolver.h"

#include "Exception.h"
#include "PacketCodec.h"
#include "ResolveFields.h"
#include "Store.h"
#include "ValiditySchema.h"

#include <QDate>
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

const std::string& levelName(int level) {
    static const std::array<std::string, 4> names = {
        R::kLevelProductAndGroup.toStdString(), R::kLevelProduct.toStdString(),
        R::kLevelGroup.toStdString(), R::kLevelAll.toStdString()};
    return names[size_t(std::clamp(level, 1, 4) - 1)];
}

// The answer's fixed texts, as the packet stores them.
struct Texts {
    std::string applies = R::kApplies.toStdString(), lost = R::kLost.toStdString(),
                noRule = R::kNoRule.toStdString(), invalid = R::kInvalid.toStdString(),
                noRuleReason = R::kNoRuleReason.toStdString();
};

const Texts& texts() {
    static const Texts t;
    return t;
}

// The item's fields, by their place in the call's packet.
enum ItemField { Company, Registration, Direction, OperationType, ProductCode, Interstate, Date };
constexpr size_t kItemFields = 7;
using ItemValues = std::array<std::string_view, kItemFields>;

struct Rule {
    int level = All;
    std::string number, csosn, cst, classification, product, group, start, end;

    bool holdsOn(std::string_view date) const {
        return (start.empty() || start <= date) && (end.empty() || date <= end);
    }
    // By level, then by window, then by number.
    bool operator<(const Rule& other) const {
        if (level != other.level)
            return level < other.level;
        if (start != other.start)
            return start < other.start;
        return number.size() != other.number.size() ? number.size() < other.number.size()
                                                    : number < other.number;
    }
};

// One item key (the date aside): its values, and what the store holds for it.
struct Key {
    std::array<std::string, 6> values;  // company, registration, direction, type, product, flag
    bool known = false;                 // the product exists
    std::string group;                  // the product's group, "" for none
    std::vector<Rule> rules;            // the candidates of every level, in order
};

// The text that names a key's group-level rules: its parameters and the product's group.
std::string groupKey(std::string_view company, std::string_view registration,
                     std::string_view direction, std::string_view type, std::string_view flag,
                     std::string_view group) {
    std::string k;
    for (std::string_view v : {company, registration, direction, type, flag, group}) {
        k += v;
        k += '\x1f';
    }
    return k;
}

// Every rule that the call's keys can reach, in one statement. Rules of the product's own
// levels are read per key; the rules of the group and of every product depend only on the
// key's parameters and the product's group, so they are read once per distinct such pair.
// Each level is one search of the key's index with the whole key (on PostgreSQL with the key's
// hash too, see ValiditySchema::keyHash).
// Rows: kind 0, the key's product (its group, whether it exists); kind 1, a rule of the
// product (tagged with the key's number); kind 2, a rule of the group or of every product
// (tagged with the parameters and the group). SQLite reads the keys with json_each,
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
    const QStringList searched{QStringLiteral("l.emp"),  QStringLiteral("l.dir"),
                               QStringLiteral("l.dir"),  QStringLiteral("l.oper"),
                               QStringLiteral("l.insc"), QStringLiteral("l.lp"),
                               QStringLiteral("l.lg"),   QStringLiteral("l.inter")};
    const QStringList columns = ValiditySchema::keyColumns(QStringLiteral("a"));
    QStringList match;
    if (!sqlite)
        match << ValiditySchema::keyHash(columns) + QStringLiteral(" = ") +
                     ValiditySchema::keyHash(searched);
    for (qsizetype c = 0; c < columns.size(); ++c)
        match << columns[c] + QStringLiteral(" = ") + searched[c];
    return QStringLiteral(
               "WITH k AS MATERIALIZED (%1), "
               "g AS MATERIALIZED (SELECT k.n, k.emp, k.insc, k.dir, k.oper, k.prod, k.inter, "
               "COALESCE(p.CDGRUPOFISC, '') AS grp, "
               "CASE WHEN p.CDPRODUTO IS NULL THEN 'N' ELSE 'S' END AS known "
               "FROM k LEFT JOIN PRODUTO p ON p.CDPRODUTO = k.prod), "
               "h AS MATERIALIZED (SELECT DISTINCT emp, insc, dir, oper, inter, grp FROM g "
               "WHERE known = 'S'), "
               "l AS (SELECT 1 AS kind, n, emp, insc, dir, oper, inter, prod AS lp, grp AS lg, "
               "grp AS hg, 1 AS nivel FROM g WHERE known = 'S' AND grp <> '' "
               "UNION ALL SELECT 1, n, emp, insc, dir, oper, inter, prod, '', grp, 2 FROM g "
               "WHERE known = 'S' "
               "UNION ALL SELECT 2, NULL, emp, insc, dir, oper, inter, '', grp, grp, 3 FROM h "
               "WHERE grp <> '' "
               "UNION ALL SELECT 2, NULL, emp, insc, dir, oper, inter, '', '', grp, 4 FROM h) "
               "SELECT 0, n, grp, known, NULL, NULL, NULL, NULL, 0, NULL, NULL, NULL, NULL, NULL, "
               "NULL, NULL, NULL FROM g "
               "UNION ALL "
               "SELECT l.kind, l.n, l.emp, l.insc, l.dir, l.oper, l.inter, l.hg, l.nivel, "
               "CAST(a.NRINCIDCSOSN AS VARCHAR(20)), a.CDFISCOPERSN, a.CDCSTIBSCBS, "
               "a.CDCLASSTRIB, a.CDPRODUTO, a.CDGRUPOFISC, CAST(a.DTINIVIG AS VARCHAR(10)), "
               "CAST(a.DTFIMVIG AS VARCHAR(10)) FROM l JOIN INCIDCSOSN a ON %2")
        .arg(keys, match.join(QStringLiteral(" AND ")));
}

// A value shown in a message, bounded so that the reason fits its field.
QString shown(std::string_view value) {
    return fromUtf8(value).left(20);
}

// An ISO date (YYYY-MM-DD) that is a real date, in its canonical form.
bool isIsoDate(std::string_view s) {
    if (s.size() != 10 || s[4] != '-' || s[7] != '-')
        return false;
    int parts[3] = {0, 0, 0};
    const std::pair<size_t, size_t> spans[] = {{0, 4}, {5, 2}, {8, 2}};
    for (int p = 0; p < 3; ++p)
        for (size_t c = spans[p].first; c < spans[p].first + spans[p].second; ++c) {
            if (s[c] < '0' || s[c] > '9')
                return false;
            parts[p] = parts[p] * 10 + (s[c] - '0');
        }
    return parts[0] >= 1 && QDate::isValid(parts[0], parts[1], parts[2]);
}

// dd/mm/aaaa of a valid ISO date.
std::string shownDate(std::string_view iso) {
    std::string out;
    out.reserve(10);
    out.append(iso.substr(8, 2))
        .append("/")
        .append(iso.substr(5, 2))
        .append("/")
        .append(iso.substr(0, 4));
    return out;
}

// Whether a text of at most size characters, not empty.
bool fits(std::string_view v, int size) {
    if (v.empty())
        return false;
    if (v.size() <= size_t(size))
        return true;  // never more characters than bytes
    return fromUtf8(v).size() <= size;
}

bool isValid(const ItemValues& v) {
    return fits(v[Company], 2) && fits(v[Registration], 16) && v[Registration] != "T" &&
           (v[Direction] == "E" || v[Direction] == "S") && fits(v[OperationType], 2) &&
           fits(v[ProductCode], 10) && (v[Interstate] == "S" || v[Interstate] == "N") &&
           isIsoDate(v[Date]);
}

// Why an item cannot be resolved, every reason found (an item that isValid has none).
QString itemErrors(const ItemValues& v) {
    QStringList why;
    auto text = [&](ItemField f, int size, const char* empty, const char* invalid) {
        if (v[f].empty())
            why << QString::fromUtf8(empty);
        else if (!fits(v[f], size))
            why << QStringLiteral("%1: %2").arg(QString::fromUtf8(invalid), shown(v[f]));
    };
    text(Company, 2, "Empresa vazia", "Empresa inválida");
    text(Registration, 16, "Inscrição estadual vazia", "Inscrição estadual inválida");
    if (v[Registration] == "T")
        why << QStringLiteral("Inscrição estadual inválida: T (um item é de uma inscrição)");
    if (v[Direction] != "E" && v[Direction] != "S")
        why << QStringLiteral("Entrada/saída inválida: \"%1\" (use E ou S)")
                   .arg(shown(v[Direction]));
    text(OperationType, 2, "Tipo de operação vazio", "Tipo de operação inválido");
    text(ProductCode, 10, "Produto vazio", "Produto inválido");
    if (v[Interstate] != "S" && v[Interstate] != "N")
        why << QStringLiteral("Indicador interestadual inválido: \"%1\" (use S ou N)")
                   .arg(shown(v[Interstate]));
    if (v[Date].empty())
        why << QStringLiteral("Data vazia");
    else if (!isIsoDate(v[Date]))
        why << QStringLiteral("Data inválida: %1").arg(shown(v[Date]));
    return why.join(QStringLiteral("; ")).left(200);
}

// Appends an answer row: the item, its situation, and a rule's values where there is one.
void addRow(DataPacket& out, std::string_view item, std::string_view situation, const Rule* rule,
            std::string_view reason) {
    const size_t r = out.appendRow();
    out.setValue(r, R::ITEM, item);
    out.setValue(r, R::SITUACAO, situation);
    if (rule) {
        out.setValue(r, R::NIVEL, std::string_view(levelName(rule->level)));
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
    if (!reason.empty())
        out.setValue(r, R::MOTIVO, reason);
}

}  // namespace

DataPacket CsosnResolver::resolve(const DataPacket& items) {
    const std::vector<PacketField> wanted = R::itemFields();
    std::array<int, kItemFields> at{};
    for (size_t f = 0; f < kItemFields; ++f) {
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

    // Each item's key (the date aside) once, in the order first met; -1 for an invalid item.
    const size_t count = items.rowCount();
    std::vector<int> keyOf(count, -1);
    std::vector<Key> keys;
    std::unordered_map<std::string, int> keyNumbers;
    std::string json = "[";
    std::string text;
    for (size_t i = 0; i < count; ++i) {
        ItemValues v;
        for (size_t f = 0; f < kItemFields; ++f) v[f] = items.value(i, at[f]);
        if (!isValid(v))
            continue;
        text.clear();
        text += '[';
        for (ItemField f :
             {Company, Registration, Direction, OperationType, ProductCode, Interstate}) {
            if (f != Company)
                text += ',';
            PacketCodec::appendJsonString(text, v[f]);
        }
        text += ']';
        const auto [it, added] = keyNumbers.emplace(text, int(keys.size()));
        keyOf[i] = it->second;
        if (added) {
            Key& key = keys.emplace_back();
            for (size_t f = 0; f < 6; ++f)
                key.values[f] = std::string(v[f == 5 ? size_t(Interstate) : f]);
            if (json.size() > 1)
                json += ',';
            json += text;
        }
    }
    json += ']';

    std::unordered_map<std::string, std::vector<Rule>> groupRules;
    auto value = [](const SqlRow& row, int column) {
        return std::string(row.value(column).value_or(std::string_view()));
    };
    auto ruleOf = [&](const SqlRow& row) {
        return Rule{int(row.number(8)), value(row, 9),  value(row, 10),
                    value(row, 11),     value(row, 12), value(row, 13),
                    value(row, 14),     value(row, 15), value(row, 16)};
    };
    if (!keys.empty())
        store_.select(resolveSql(store_.isSqlite()), {SqlArg(json)}, [&](const SqlRow& row) {
            const long long kind = row.number(0);
            if (kind == 2) {
                auto part = [&](int column) {
                    return row.value(column).value_or(std::string_view());
                };
                groupRules[groupKey(part(2), part(3), part(4), part(5), part(6), part(7))]
                    .push_back(ruleOf(row));
                return;
            }
            const long long n = row.number(1);
            if (n < 0 || size_t(n) >= keys.size())
                return;
            Key& key = keys[size_t(n)];
            if (kind == 0) {
                key.group = value(row, 2);
                key.known = value(row, 3) == "S";
            } else {
                key.rules.push_back(ruleOf(row));
            }
        });
    // Each key's candidates: its product's rules and those of its group and of every product.
    for (Key& key : keys) {
        const auto& v = key.values;
        if (const auto it = groupRules.find(groupKey(v[0], v[1], v[2], v[3], v[5], key.group));
            it != groupRules.end())
            key.rules.insert(key.rules.end(), it->second.begin(), it->second.end());
        std::sort(key.rules.begin(), key.rules.end());
    }

    DataPacket out(R::answerFields());
    const Texts& t = texts();
    std::string reason;
    for (size_t i = 0; i < count; ++i) {
        const std::string item = std::to_string(i + 1);
        if (keyOf[i] < 0) {
            ItemValues v;
            for (size_t f = 0; f < kItemFields; ++f) v[f] = items.value(i, at[f]);
            addRow(out, item, t.invalid, nullptr, itemErrors(v).toStdString());
            continue;
        }
        const Key& key = keys[size_t(keyOf[i])];
        if (!key.known) {
            addRow(out, item, t.invalid, nullptr,
                   QStringLiteral("Produto não cadastrado: %1")
                       .arg(shown(items.value(i, at[ProductCode])))
                       .toStdString());
            continue;
        }
        const std::string_view date = items.value(i, at[Date]);
        const Rule* winner = nullptr;
        for (const Rule& r : key.rules)
            if (r.holdsOn(date)) {
                winner = &r;
                break;
            }
        if (winner)
            addRow(out, item, t.applies, winner, {});
        else
            addRow(out, item, t.noRule, nullptr, t.noRuleReason);
        for (const Rule& r : key.rules) {
            if (&r == winner)
                continue;
            if (r.holdsOn(date))
                reason = "perde para a CSOSN nº " + winner->number + " (" +
                         levelName(winner->level) + ')';
            else
                reason = "fora da vigência em " + shownDate(date);
            addRow(out, item, t.lost, &r, reason);
        }
    }
    return out;
}
