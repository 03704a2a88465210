/*
 * Turns texts into one CSV record: record() joins what field() returns for each, and field() alone
 * decides on quotes and apostrophe.
 */
#include "CsvText.h"

namespace CsvText {

namespace {

bool startsAFormula(const QString& text) {
    if (text.isEmpty())
        return false;
    // Only the first character counts, so a-b passes unchanged.
    const QChar first = text.front();
    return first == u'=' || first == u'+' || first == u'-' || first == u'@' || first == u'\t' ||
           first == u'\r';
}

}  // namespace

QString field(const QString& text) {
    const bool defuse = startsAFormula(text);
    const bool quote = defuse || text.contains(u';') || text.contains(u'"') ||
                       text.contains(u'\n') || text.contains(u'\r') ||
                       (!text.isEmpty() && (text.front().isSpace() || text.back().isSpace()));
    if (!quote)
        return text;
    QString quoted = text;
    // Doubling comes before wrapping, so the outer quotes stay single: a"b becomes "a""b", and -5
    // becomes "'-5".
    quoted.replace(u'"', QStringLiteral("\"\""));
    return u'"' + (defuse ? QStringLiteral("'") : QString()) + quoted + u'"';
}

QByteArray record(const QStringList& fields) {
    QString line;
    for (qsizetype i = 0; i < fields.size(); ++i) {
        if (i)
            line += u';';
        line += field(fields[i]);
    }
    line += QStringLiteral("\r\n");
    return line.toUtf8();
}

}  // namespace CsvText
