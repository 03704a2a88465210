/*
 * Turns the bytes of a CSV file into records, one call at a time. The constructor settles the
 * encoding, skips the byte order mark and picks the separator; next() then moves a single cursor
 * forward through the text, counting file lines as it goes. CsvFile::parse drains such a reader
 * into a vector, and read does the same for a file on disk.
 */
#include "CsvFile.h"

#include "Exception.h"

#include <QByteArrayView>
#include <QFile>
#include <QStringDecoder>
#include <algorithm>

namespace {

// Text that is not UTF-8: a spreadsheet's "CSV" in the Windows code page, which Latin-1 matches
// for every accented letter of Portuguese.
QByteArray asUtf8(const QByteArray& bytes) {
    // Qt may lack this decoder on a platform. Latin-1 gives every byte a character, so the
    // fallback cannot fail.
    QStringDecoder windows("windows-1252");
    if (windows.isValid()) {
        const QString fromWindows = windows(bytes);
        if (!windows.hasError())
            return fromWindows.toUtf8();
    }
    return QString::fromLatin1(bytes).toUtf8();
}

// The separator is the one of ';' and ',' that a line of the first few holds more of outside
// quotes: the heading line has the most, whatever title lines come before it.
char separatorOf(const char* at, const char* end) {
    int semicolons = 0, commas = 0, mostSemicolons = 0, mostCommas = 0, lines = 0;
    bool quoted = false;
    for (; at < end; ++at) {
        const char c = *at;
        if (c == '"') {
            // A doubled quote flips this twice and so leaves the state unchanged.
            quoted = !quoted;
        } else if (!quoted && c == '\n') {
            mostSemicolons = std::max(mostSemicolons, semicolons);
            mostCommas = std::max(mostCommas, commas);
            semicolons = commas = 0;
            if (++lines == 10)
                break;
        } else if (!quoted && c == ';') {
            ++semicolons;
        } else if (!quoted && c == ',') {
            ++commas;
        }
    }
    // Counts the last line looked at when no line break closed it.
    mostSemicolons = std::max(mostSemicolons, semicolons);
    mostCommas = std::max(mostCommas, commas);
    // A tie goes to ';', and so does a text with neither separator.
    return mostCommas > mostSemicolons ? ',' : ';';
}

}  // namespace

CsvFile::Reader::Reader(const QByteArray& bytes) {
    // UTF-8 input is read in place; only converted text is held in converted_.
    const QByteArray* text = &bytes;
    if (!QByteArrayView(bytes).isValidUtf8()) {
        converted_ = asUtf8(bytes);
        text = &converted_;
    }
    at_ = text->constData();
    end_ = at_ + text->size();
    // Left in, the mark would become part of the first heading and keep it from matching.
    if (end_ - at_ >= 3 && at_[0] == '\xEF' && at_[1] == '\xBB' && at_[2] == '\xBF')
        at_ += 3;
    separator_ = separatorOf(at_, end_);
}

bool CsvFile::Reader::next(Record& record) {
    // A line with nothing on it is no record: read on.
    for (;;) {
        if (at_ >= end_)
            return false;
        record.line = line_;
        record.fields.clear();
        std::string field;
        bool quoted = false;  // inside a quoted field
        bool fieldStarted = false;
        int quotedFrom = 0;
        auto endField = [&] {
            record.fields << QString::fromUtf8(field.data(), qsizetype(field.size()));
            field.clear();
            fieldStarted = false;
        };
        bool ended = false;
        while (at_ < end_ && !ended) {
            const char c = *at_++;
            if (quoted) {
                if (c == '"') {
                    // Two quotes inside a quoted field stand for one: "a ""b""" reads as a "b".
                    if (at_ < end_ && *at_ == '"') {
                        field += '"';
                        ++at_;
                    } else {
                        quoted = false;
                    }
                } else {
                    // Breaks inside quotes count too, or the line numbers of later records would
                    // fall behind the file.
                    if (c == '\n')
                        ++line_;
                    // Dropping the carriage return makes a CRLF inside a field a plain line feed.
                    if (c != '\r')
                        field += c;
                }
                continue;
            }
            // A quote opens a quoted field only as its first character; in 12" it is kept as text.
            if (c == '"' && !fieldStarted) {
                quoted = true;
                fieldStarted = true;
                quotedFrom = line_;
            } else if (c == separator_) {
                endField();
            } else if (c == '\n' || c == '\r') {
                // CRLF is consumed as one break, so it counts one line.
                if (c == '\r' && at_ < end_ && *at_ == '\n')
                    ++at_;
                ++line_;
                ended = true;
            } else {
                field += c;
                fieldStarted = true;
            }
        }
        if (quoted)
            throw Exception(
                QStringLiteral("Linha %1: um campo entre aspas não termina até o fim do arquivo.")
                    .arg(quotedFrom));
        if (!ended && !fieldStarted && field.empty() && record.fields.isEmpty())
            return false;  // nothing after the last line break
        endField();
        // A blank line yields a single empty field and is skipped, while a line holding only ";"
        // yields two and is returned.
        if (!(record.fields.size() == 1 && record.fields[0].isEmpty()))
            return true;
    }
}

CsvFile CsvFile::read(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw Exception(
            QStringLiteral("Não foi possível ler o arquivo %1: %2.").arg(path, file.errorString()));
    return parse(file.readAll());
}

CsvFile CsvFile::parse(const QByteArray& bytes) {
    CsvFile csv;
    Reader reader(bytes);
    Record record;
    while (reader.next(record)) csv.records_.push_back(record);
    return csv;
}
