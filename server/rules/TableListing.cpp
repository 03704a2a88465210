/*
 * Reads the rows of one table valid on a day, with the columns qualified by the alias T that the
 * validity condition is also given.
 */
#include "TableListing.h"

#include "Store.h"

std::vector<QStringList> validRows(Store& store, const ReferenceTable::Table& table,
                                   const QDate& date) {
    QStringList columns;
    for (const ReferenceTable::Column& c : table.columns) columns << QStringLiteral("T.") + c.name;
    // Passed twice below because the condition from validOn takes two parameters, the only ones in
    // the statement. They must stay two, both with this same day.
    const std::string day = date.toString(Qt::ISODate).toStdString();
    std::vector<QStringList> rows;
    store.select(QStringLiteral("SELECT %1 FROM %2 T WHERE %3 ORDER BY T.%4")
                     .arg(columns.join(QStringLiteral(", ")), table.name,
                          ReferenceTable::validOn(QStringLiteral("T")), table.code().name),
                 {day, day}, [&](const SqlRow& row) {
                     QStringList values;
                     for (int c = 0; c < int(table.columns.size()); ++c) {
                         // NULL becomes an empty string, and the text is converted to a QString of
                         // its own before the row is left.
                         const auto v = row.value(c).value_or(std::string_view());
                         values << QString::fromUtf8(v.data(), qsizetype(v.size()));
                     }
                     rows.push_back(values);
                 });
    return rows;
}
