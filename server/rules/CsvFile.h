#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <vector>

// A spreadsheet saved as CSV, as the tax authority's tables are: fields separated by ';' or ','
// (whichever the header line uses), quoted fields that may hold separators, quotes ("") and line
// breaks, UTF-8 with or without its mark, or the Windows code page that spreadsheets save in.
// Each record keeps the number of the file line it starts on, counted as a text editor counts
// them (the first line is line 1), so that a refusal can name it.
class CsvFile {
public:
    struct Record {
        int line = 0;
        QStringList fields;
    };

    // The records of a text one at a time, so that a large file is never held decoded whole:
    // UTF-8 is read as it is (the separators, quotes and line breaks are single bytes in it),
    // text in the Windows code page is converted to UTF-8 first. bytes must outlive the reader.
    class Reader {
    public:
        explicit Reader(const QByteArray& bytes);
        // The next record into record; false at the end. Raises Exception when a quoted field
        // never ends.
        bool next(Record& record);

    private:
        QByteArray converted_;  // the text as UTF-8, when it was not
        const char* at_;
        const char* end_;
        char separator_;
        int line_ = 1;
    };

    // Raises Exception when the file cannot be read or a quoted field never ends.
    static CsvFile read(const QString& path);
    static CsvFile parse(const QByteArray& bytes);

    const std::vector<Record>& records() const { return records_; }

private:
    std::vector<Record> records_;
};
