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

    // Raises Exception when the file cannot be read or a quoted field never ends.
    static CsvFile read(const QString& path);
    static CsvFile parse(const QByteArray& bytes);

    const std::vector<Record>& records() const { return records_; }

private:
    std::vector<Record> records_;
};
