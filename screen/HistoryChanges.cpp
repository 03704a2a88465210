/*
 * Turns the two stored texts of a change into rows for display. Each text is parsed into name and
 * value pairs, the known fields are looked up in form order, and names outside that table follow.
 * Both sides pass through the same formatting before they are compared, so a row is marked by what
 * the clerk would see, not by the raw text.
 */
#include "HistoryChanges.h"

#include "ValidityDate.h"

#include <QStringList>
#include <utility>

namespace HistoryChanges {

namespace {

enum class Shown { Plain, Product, Flag, Direction, Date };

struct FormField {
    const char* name;
    const char* label;
    Shown shown;
};

// The header's fields, then the form page's, in the order the clerk meets them. The second
// direction column always equals the first: it is not listed.
constexpr FormField kFormFields[] = {
    {"CDEMPRESA", "Empresa", Shown::Plain},
    {"IDENTSAICSOSN", "Entrada/Saída", Shown::Direction},
    {"CDTIPOOPER", "Tipo de Operação", Shown::Plain},
    {"CDINSCESTA", "Inscrição Estadual", Shown::Plain},
    {"CDPRODUTO", "Produto", Shown::Product},
    {"CDGRUPOFISC", "Grupo Fiscal", Shown::Plain},
    {"IDCSOSNINTEREST", "Operação Interestadual", Shown::Flag},
    {"DTINIVIG", "Início Vigência", Shown::Date},
    {"DTFIMVIG", "Fim Vigência", Shown::Date},
    {"CDFISCOPERSN", "CSOSN", Shown::Plain},
    {"CDCSTIBSCBS", "CST IBS/CBS", Shown::Plain},
    {"CDCLASSTRIB", "Classificação Tributária", Shown::Plain},
};
// Counted as known in fields(), otherwise it would turn up among the unknown names at the end.
constexpr const char* kNotListed = "IDENTRSAIDOP";

using Values = std::vector<std::pair<QString, QString>>;

// "FIELD=value; ..." in stored order; a part without "=" is kept whole under its own text.
Values parse(const QString& stored) {
    Values values;
    for (const QString& part : stored.split(QStringLiteral("; "), Qt::SkipEmptyParts)) {
        // Only the first "=" splits: "A=b=c" gives the value "b=c". A part that starts with "="
        // has no name, so it is kept whole like one without "=".
        const qsizetype equals = part.indexOf(u'=');
        if (equals <= 0)
            values.emplace_back(part, QString());
        else
            values.emplace_back(part.left(equals), part.mid(equals + 1));
    }
    return values;
}

// The pointer refers into values, which must outlive it unchanged. Null means the field is absent,
// which differs from present but empty; of duplicate names the first wins.
const QString* find(const Values& values, const QString& name) {
    for (const auto& [field, value] : values)
        if (field == name)
            return &value;
    return nullptr;
}

// An absent value gives an empty text whatever its kind. Flags and directions outside the known
// codes are shown as stored, so an unexpected value stays visible.
QString shownAs(Shown shown, const QString* value, const ProductCode& productCode) {
    if (!value)
        return {};
    switch (shown) {
        case Shown::Product:
            return productText(*value, productCode);
        case Shown::Flag:
            return *value == u"S"   ? QStringLiteral("Sim")
                   : *value == u"N" ? QStringLiteral("Não")
                                    : *value;
        case Shown::Direction:
            return *value == u"E"   ? QStringLiteral("Entrada")
                   : *value == u"S" ? QStringLiteral("Saída")
                                    : *value;
        case Shown::Date:
            return ValidityDate::isoToDisplay(*value);
        case Shown::Plain:
            break;
    }
    return *value;
}

}  // namespace

QString productText(const QString& product, const ProductCode& productCode) {
    if (product.isEmpty())
        return QStringLiteral("Todos");
    // The callback may be unset, which counts as an unknown code: product "123" then reads
    // "(código interno 123)".
    const QString code = productCode ? productCode(product) : QString();
    return code.isEmpty() ? QStringLiteral("(código interno %1)").arg(product) : code;
}

QString operationText(const QString& operation) {
    return operation == u"I"   ? QStringLiteral("Inclusão")
           : operation == u"A" ? QStringLiteral("Alteração")
           : operation == u"E" ? QStringLiteral("Exclusão")
                               : operation;
}

std::vector<THistoryField> fields(const QString& before, const QString& after,
                                  const ProductCode& productCode) {
    // Both must stay alive and unchanged until the end, since find() hands out pointers into them.
    // For example, "CDFISCOPERSN=102" before and "CDFISCOPERSN=103; ABC=1" after give the row
    // CSOSN from 102 to 103, then ABC from empty to 1, both changed.
    const Values old = parse(before), now = parse(after);
    std::vector<THistoryField> result;
    auto add = [&](const QString& label, const QString* a, const QString* b, Shown shown) {
        if (!a && !b)
            return;
        // Compared as shown: a field that one side lacks and the other holds empty reads the
        // same, save a product, whose empty value is "Todos".
        QString shownBefore = shownAs(shown, a, productCode),
                shownAfter = shownAs(shown, b, productCode);
        // Computed before the push, which moves both texts away.
        const bool changed = shownBefore != shownAfter;
        result.push_back({label, std::move(shownBefore), std::move(shownAfter), changed});
    };
    for (const FormField& f : kFormFields) {
        const QString name = QString::fromLatin1(f.name);
        add(QString::fromUtf8(f.label), find(old, name), find(now, name), f.shown);
    }
    auto known = [](const QString& name) {
        if (name == QLatin1String(kNotListed))
            return true;
        for (const FormField& f : kFormFields)
            if (name == QLatin1String(f.name))
                return true;
        return false;
    };
    QStringList others;
    // Names found only in the after text follow those of the before text; the contains check gives
    // a name held by both a single row.
    for (const Values* side : {&old, &now})
        for (const auto& [name, value] : *side)
            if (!known(name) && !others.contains(name))
                others << name;
    for (const QString& name : others) add(name, find(old, name), find(now, name), Shown::Plain);
    return result;
}

QString changedLabels(const std::vector<THistoryField>& fields) {
    QStringList labels;
    for (const THistoryField& f : fields)
        if (f.changed)
            labels << f.label;
    return labels.join(QStringLiteral(", "));
}

}  // namespace HistoryChanges
