/*
 * Reads a column from the engine that produced the row: SQLite when statement_ is set, otherwise
 * the PostgreSQL result at row_.
 */
#include "SqlRow.h"

#include <libpq-fe.h>
#include <sqlite3.h>
#include <charconv>

std::optional<std::string_view> SqlRow::value(int column) const {
    if (statement_) {
        if (sqlite3_column_type(statement_, column) == SQLITE_NULL)
            return std::nullopt;
        // Text first, then its length: fetching the text may convert the value, and the byte count
        // must describe the converted form.
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement_, column));
        return std::string_view(text, size_t(sqlite3_column_bytes(statement_, column)));
    }
    if (PQgetisnull(result_, row_, column))
        return std::nullopt;
    return std::string_view(PQgetvalue(result_, row_, column),
                            size_t(PQgetlength(result_, row_, column)));
}

long long SqlRow::number(int column) const {
    const std::optional<std::string_view> text = value(column);
    long long n = 0;
    if (text)
        std::from_chars(text->data(), text->data() + text->size(), n);
    return n;
}
