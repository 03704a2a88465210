#include "CsvFile.h"

#include "Exception.h"

#include <QFile>
#include <QStringDecoder>
#include <algorithm>

namespace {

QString decode(const QByteArray& bytes) {
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString text = utf8(bytes);
    if (!utf8.hasError())
        return text;
    // Not UTF-8: a spreadsheet's "CSV" in the Windows code page, which Latin-1 matches for
    // every accented letter of Portuguese.
    QStringDecoder windows("windows-1252");
    if (windows.isValid()) {
        const QString fromWindows = windows(bytes);
        if (!windows.hasError())
            return fromWindows;
    }
    return QString::fromLatin1(bytes);
}

// The separator is the one of ';' and ',' that a line of the first few holds more of outside
// quotes: the heading line has the most, whatever title lines come before it.
QChar separatorOf(const QString& text) {
    int semicolons = 0, commas = 0, mostSemicolons = 0, mostCommas = 0, lines = 0;
    bool quoted = false;
    for (const QChar c : text) {
        if (c == u'"') {
            quoted = !quoted;
        } else if (!quoted && c == u'\n') {
            mostSemicolons = std::max(mostSemicolons, semicolons);
            mostCommas = std::max(mostCommas, commas);
            semicolons = commas = 0;
            if (++lines == 10)
                break;
        } else if (!quoted && c == u';') {
            ++semicolons;
        } else if (!quoted && c == u',') {
            ++commas;
        }
    }
    mostSemicolons = std::max(mostSemicolons, semicolons);
    mostCommas = std::max(mostCommas, commas);
    return mostCommas > mostSemicolons ? QChar(u',') : QChar(u';');
}

}  // namespace

CsvFile CsvFile::read(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw Exception(
            QStringLiteral("Não foi possível ler o arquivo %1: %2.").arg(path, file.errorString()));
    return parse(file.readAll());
}

CsvFile CsvFile::parse(const QByteArray& bytes) {
    QString text = decode(bytes);
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    const QChar separator = separatorOf(text);

    CsvFile csv;
    Record record;
    QString field;
    bool quoted = false;  // inside a quoted field
    bool fieldStarted = false;
    int line = 1;
    record.line = line;
    auto endField = [&] {
        record.fields << field;
        field.clear();
        fieldStarted = false;
    };
    auto endRecord = [&] {
        endField();
        // A line with nothing on it is no record.
        if (!(record.fields.size() == 1 && record.fields[0].isEmpty()))
            csv.records_.push_back(std::move(record));
        record = Record{};
    };
    int quotedFrom = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (quoted) {
            if (c == u'"') {
                if (i + 1 < text.size() && text[i + 1] == u'"') {
                    field += u'"';
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                if (c == u'\n')
                    ++line;
                if (c != u'\r')
                    field += c;
            }
            continue;
        }
        if (c == u'"' && !fieldStarted) {
            quoted = true;
            fieldStarted = true;
            quotedFrom = line;
        } else if (c == separator) {
            endField();
        } else if (c == u'\n' || c == u'\r') {
            if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
                ++i;
            endRecord();
            record.line = ++line;
        } else {
            field += c;
            fieldStarted = true;
        }
    }
    if (quoted)
        throw Exception(
            QStringLiteral("Linha %1: um campo entre aspas não termina até o fim do arquivo.")
                .arg(quotedFrom));
    if (fieldStarted || !field.isEmpty() || !record.fields.isEmpty())
        endRecord();
    return csv;
}
