#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// CSV as the spreadsheet programs used in Brazil read it: UTF-8, ";" between fields, CRLF
// after every record. Written so that no cell becomes something other than its text:
//   - a field is quoted (its quotes doubled) when it holds ";", a quote, a line break or
//     leading/trailing blanks, so that no field spills into the next;
//   - a field that starts with "=", "+", "-", "@", a tab or a CR, which a spreadsheet would
//     take for a formula, is written with an apostrophe before it (and quoted), which the
//     spreadsheet shows as text and does not run.
namespace CsvText {

// The UTF-8 byte-order mark that makes spreadsheets read the file as UTF-8.
inline constexpr char kByteOrderMark[] = "\xEF\xBB\xBF";

QString field(const QString& text);
// The fields joined by ";", with the CRLF, in UTF-8.
QByteArray record(const QStringList& fields);

}  // namespace CsvText
