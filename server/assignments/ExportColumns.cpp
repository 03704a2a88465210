/*
 * Turns the cells of a CSV row back into stored values, one stateless function per kind of column.
 * A heading is matched first through ofTitle(), which searches the same table that title() serves,
 * so headings and error texts share one wording. Only interstateFlag() and isoDate() raise on text
 * they cannot read; the code readers pass unfamiliar text on as it is.
 */
#include "ExportColumns.h"

#include "Exception.h"
#include "ValidityDate.h"

#include <QDate>
#include <array>

namespace ExportColumns {

namespace {

// What precedes " - " in "code - description", or the whole text.
QString codeBeforeDash(const QString& text) {
    const QString t = text.trimmed();
    const qsizetype dash = t.indexOf(QLatin1String(" - "));
    if (dash >= 0)
        return t.left(dash).trimmed();
    // Trimming has already cut the blank after a dash with no description: " - " arrives as "-"
    // and gives the empty text, "001 - " arrives as "001 -" and gives "001".
    if (t.endsWith(u'-'))
        return t.chopped(1).trimmed();
    return t;
}

// ASCII digits only; true for an empty text, which code() has returned on before it asks.
bool digitsOnly(const QString& text) {
    for (QChar c : text)
        if (c < u'0' || c > u'9')
            return false;
    return true;
}

}  // namespace

const QString& title(Column column) {
    // The order must follow the Column enum, whose values index this array; Count itself is not a
    // valid index.
    static const std::array<QString, Count> titles = {
        QStringLiteral("Insc. Estadual"),  QStringLiteral("Código"),
        QStringLiteral("Produto"),         QStringLiteral("CSOSN"),
        QStringLiteral("Grupo Fiscal"),    QStringLiteral("Oper. Interestadual"),
        QStringLiteral("Início Vigência"), QStringLiteral("Fim Vigência"),
        QStringLiteral("CST IBS/CBS"),     QStringLiteral("Classif. Tributária"),
    };
    return titles[size_t(column)];
}

std::optional<Column> ofTitle(const QString& heading) {
    const QString wanted = heading.trimmed();
    for (int c = 0; c < Count; ++c)
        if (wanted.compare(title(Column(c)), Qt::CaseInsensitive) == 0)
            return Column(c);
    return std::nullopt;
}

QString csosnCode(const QString& text) {
    return codeBeforeDash(text);
}

// The export's " - " for no group comes back from codeBeforeDash() empty, and so as nothing.
std::optional<QString> groupCode(const QString& text) {
    const QString code = codeBeforeDash(text);
    if (code.isEmpty())
        return std::nullopt;
    return code;
}

QString interstateFlag(const QString& text) {
    const QString t = text.trimmed();
    for (const char* yes : {"Sim", "S"})
        if (t.compare(QLatin1String(yes), Qt::CaseInsensitive) == 0)
            return QStringLiteral("S");
    for (const QString& no : {QStringLiteral("Não"), QStringLiteral("Nao"), QStringLiteral("N")})
        if (t.compare(no, Qt::CaseInsensitive) == 0)
            return QStringLiteral("N");
    // An empty cell ends here too: the flag has no default.
    throw Exception(QStringLiteral("%1 \"%2\" inválida: use Sim ou Não.")
                        .arg(title(Interstate), text.trimmed()));
}

std::optional<QString> isoDate(const QString& text, Column column) {
    const QString t = text.trimmed();
    if (t.isEmpty())
        return std::nullopt;
    std::optional<QDate> date = ValidityDate::fromDisplay(t);
    if (!date)
        date = ValidityDate::fromIso(t);
    // Tried last, and still only for real dates: 31/2/2027 stays invalid and is refused below.
    if (!date) {
        // A spreadsheet writes 05/01/2027 as 5/1/2027.
        const QDate unpadded = QDate::fromString(t, QStringLiteral("d/M/yyyy"));
        if (unpadded.isValid())
            date = unpadded;
    }
    if (!date)
        throw Exception(
            QStringLiteral("%1 \"%2\" inválida: use uma data real no formato dd/mm/aaaa.")
                .arg(title(column), t));
    return ValidityDate::toIso(*date);
}

std::optional<QString> code(const QString& text, int width) {
    const QString t = text.trimmed();
    if (t.isEmpty())
        return std::nullopt;
    // A spreadsheet reads "000001" as the number 1 and saves it so.
    if (digitsOnly(t) && t.size() < width)
        return t.rightJustified(width, u'0');
    // Longer or non-numeric text is returned unchanged: with width 6, "1" becomes "000001" but
    // "1234567" stays.
    return t;
}

}  // namespace ExportColumns
