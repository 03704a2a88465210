/*
 * Converts between ISO texts, display texts and QDate values, and tells whether a day lies between
 * two optional bounds. The strict parse in fromIso feeds isoToDisplay, which in turn supplies the
 * dates that window puts into words. holds compares texts rather than dates, so it depends on
 * bounds written in the form toIso produces.
 */
#include "ValidityDate.h"

namespace ValidityDate {

namespace {

bool present(const std::optional<QString>& bound) {
    return bound && !bound->trimmed().isEmpty();
}

}  // namespace

std::optional<QDate> fromIso(const QString& iso) {
    if (iso.size() != 10)
        return std::nullopt;
    const QDate date = QDate::fromString(iso, QStringLiteral("yyyy-MM-dd"));
    // The round trip accepts only the exact text toIso would write. 2027-02-30 already fails as an
    // invalid date.
    if (!date.isValid() || toIso(date) != iso)
        return std::nullopt;
    return date;
}

QString toIso(const QDate& date) {
    return date.toString(QStringLiteral("yyyy-MM-dd"));
}

QString isoToDisplay(const QString& iso) {
    const std::optional<QDate> date = fromIso(iso);
    return date ? date->toString(QStringLiteral("dd/MM/yyyy")) : iso;
}

std::optional<QDate> fromDisplay(const QString& text) {
    QString digits;
    for (QChar c : text)
        if (c.isDigit())
            digits += c;
        else if (c != u'/' && !c.isSpace())
            return std::nullopt;
    // Both parts of day and month need two digits: 01/01/2027 and 01012027 give the same date,
    // while 1/1/2027 leaves six digits and gives nothing.
    if (digits.size() != 8)
        return std::nullopt;
    const QDate date = QDate::fromString(digits, QStringLiteral("ddMMyyyy"));
    if (!date.isValid())
        return std::nullopt;
    return date;
}

QString window(const std::optional<QString>& startIso, const std::optional<QString>& endIso) {
    const bool start = present(startIso), end = present(endIso);
    if (start && end)
        return QStringLiteral("de %1 a %2").arg(isoToDisplay(*startIso), isoToDisplay(*endIso));
    if (start)
        return QStringLiteral("a partir de %1").arg(isoToDisplay(*startIso));
    if (end)
        return QStringLiteral("até %1").arg(isoToDisplay(*endIso));
    return QStringLiteral("sem datas de vigência");
}

bool holds(const std::optional<QString>& startIso, const std::optional<QString>& endIso,
           const QDate& date) {
    const QString day = toIso(date);
    // ISO texts order as the dates they name.
    if (present(startIso) && day < *startIso)
        return false;
    if (present(endIso) && day > *endIso)
        return false;
    return true;
}

}  // namespace ValidityDate
