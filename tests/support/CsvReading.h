#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// Reads CSV as a spreadsheet does with ";" as the separator: quoted fields may hold ";",
// doubled quotes and line breaks; a record ends at CRLF or LF outside quotes. A leading
// byte-order mark is skipped.
inline QList<QStringList> readCsv(QString text) {
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    QList<QStringList> records;
    QStringList record;
    QString field;
    bool quoted = false, any = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (quoted) {
            if (c == u'"' && i + 1 < text.size() && text[i + 1] == u'"') {
                field += u'"';
                ++i;
            } else if (c == u'"') {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == u'"') {
            quoted = true;
        } else if (c == u';') {
            record << field;
            field.clear();
        } else if (c == u'\n' || (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')) {
            if (c == u'\r')
                ++i;
            record << field;
            records << record;
            record.clear();
            field.clear();
            any = false;
            continue;
        } else {
            field += c;
        }
        any = true;
    }
    if (any || !record.isEmpty())
        records << (record << field);
    return records;
}
