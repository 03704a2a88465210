#pragma once

#include <functional>
#include <optional>
#include <string_view>

struct sqlite3_stmt;
struct pg_result;

// One row of a query's result, read in place: each column's UTF-8 text (binary-safe, with its
// length) or std::nullopt for NULL. The views last until the handler that got the row returns.
class SqlRow {
public:
    static SqlRow ofSqlite(sqlite3_stmt* statement) { return SqlRow(statement, nullptr, 0); }
    static SqlRow ofPostgres(const pg_result* result, int row) {
        return SqlRow(nullptr, result, row);
    }

    std::optional<std::string_view> value(int column) const;
    // The value as a whole number; NULL and text that is not one read as 0.
    long long number(int column) const;

private:
    SqlRow(sqlite3_stmt* statement, const pg_result* result, int row)
        : statement_(statement), result_(result), row_(row) {}

    sqlite3_stmt* statement_;
    const pg_result* result_;
    int row_;
};

using SqlRowHandler = std::function<void(const SqlRow&)>;
