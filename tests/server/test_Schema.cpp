// The store's tables against the record layouts they keep: the assignments' table and its
// history have the layouts' columns in order, and every column that holds an assignment's field,
// in any table, is as wide as the field. Read from the database itself, once per store.
#include "CsosnFields.h"
#include "EachStoreTest.h"
#include "HistoryFields.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <string>
#include <vector>

namespace {

namespace F = CsosnFields;

// One column reduced to what both stores can report, so that a table read from the catalogue and a
// list built from a record layout compare with a single ==.
struct Column {
    QString name;
    int width = 0;  // 0: not a text column
    bool required = false;

    // Compares name, width and required together; on two vectors of columns it also checks their
    // count and order.
    bool operator==(const Column&) const = default;
};

// GoogleTest finds this through the namespace of Column and uses it when a comparison fails, so a
// mismatch reads as "NAME width 14 NOT NULL" and not as raw bytes.
void PrintTo(const Column& c, std::ostream* out) {
    *out << c.name.toStdString() << " width " << c.width << (c.required ? " NOT NULL" : "");
}

class SchemaTest : public EachStoreTest {
protected:
    // Both queries return the same three values per row (upper-case name, type text, not-null
    // flag) in the table's own column order, so one row callback serves either store. A table that
    // does not exist yields no rows and an empty list, which is why the tests check for emptiness
    // first.
    std::vector<Column> columnsOf(const char* table) {
        std::vector<Column> columns;
        Store& store = db->store();
        const QString sql =
            store.isSqlite()
                ? QStringLiteral(
                      "SELECT UPPER(name), type, \"notnull\" FROM pragma_table_info(?) "
                      "ORDER BY cid")
                : QStringLiteral(
                      "SELECT UPPER(column_name), 'VARCHAR(' || character_maximum_length || ')', "
                      "CASE WHEN is_nullable = 'NO' THEN 1 ELSE 0 END FROM "
                      "information_schema.columns WHERE table_schema = current_schema() AND "
                      "table_name = ? ORDER BY ordinal_position");
        // PostgreSQL's catalogue keeps unquoted names in lower case and the query compares them as
        // plain text, so the name is lowered there; SQLite looks the table up in any letter case.
        const std::string name = store.isSqlite()
                                     ? std::string(table)
                                     : QString::fromLatin1(table).toLower().toStdString();
        // The whole type must match: VARCHAR(14) gives 14, while INTEGER or DATE gives no match
        // and width 0. A PostgreSQL column with no maximum length makes the concatenation NULL,
        // which text() turns into an empty string, again width 0.
        static const QRegularExpression varchar(QStringLiteral("^VARCHAR\\((\\d+)\\)$"));
        store.select(sql, {name}, [&](const SqlRow& row) {
            auto text = [&](int c) {
                const auto v = row.value(c);
                return v ? QString::fromUtf8(v->data(), qsizetype(v->size())) : QString();
            };
            const QRegularExpressionMatch width = varchar.match(text(1).toUpper());
            columns.push_back(
                {text(0), width.hasMatch() ? width.captured(1).toInt() : 0, row.number(2) != 0});
        });
        return columns;
    }
};

TEST_P(SchemaTest, TheAssignmentsTableHoldsTheStoredFieldsInOrder) {
    std::vector<Column> expected;
    for (const F::StoredField& f : F::kStored) {
        // PostgreSQL keeps the validity dates in its date type, which has no width.
        const bool dateType = f.date && GetParam() == TestStore::Kind::Postgres;
        expected.push_back({F::name(f.field), dateType ? 0 : F::size(f.field), f.required});
    }
    std::vector<Column> actual = columnsOf("INCIDCSOSN");
    // Must stop the test here, as front() and erase() below are undefined on an empty vector.
    ASSERT_FALSE(actual.empty());
    EXPECT_EQ(actual.front().name, QStringLiteral("NRINCIDCSOSN"));
    // The table's own key is not one of the stored fields; without it both lists start at the same
    // field.
    actual.erase(actual.begin());
    EXPECT_EQ(actual, expected);
}

TEST_P(SchemaTest, TheHistoryTableHoldsTheHistoryFieldsInOrder) {
    std::vector<Column> expected;
    for (const HistoryFields::Field& f : HistoryFields::fields())
        expected.push_back({f.name, f.size, f.required});
    // A whole-number column is read back with width 0, so the size given by the layout is cleared
    // before comparing.
    expected[HistoryFields::kNumber].width = 0;  // the assignment's number, a whole number
    std::vector<Column> actual = columnsOf("HISTCSOSN");
    ASSERT_FALSE(actual.empty());
    EXPECT_EQ(actual.front().name, QStringLiteral("NRHISTCSOSN"));
    actual.erase(actual.begin());
    EXPECT_EQ(actual, expected);
}

TEST_P(SchemaTest, EveryTextColumnNamedAfterAnAssignmentFieldIsAsWideAsTheField) {
    for (const char* table : {"EMPRESA", "INSCRESTAD", "TIPOOPERAC", "GRUPOFISCAL", "PRODUTO",
                              "INCIDCSOSN", "ITEMNOTAFISC", "HISTCSOSN"}) {
        SCOPED_TRACE(table);
        const std::vector<Column> columns = columnsOf(table);
        // Without this check, a misspelt table name would pass with no column compared.
        EXPECT_FALSE(columns.empty());
        for (const Column& c : columns) {
            const int field = F::indexOf(c.name);
            // Columns that are not named after an assignment's field give a negative index, and
            // width 0 marks numbers and PostgreSQL dates; neither has a width to compare.
            if (field >= 0 && c.width > 0) {
                EXPECT_EQ(c.width, F::size(field)) << c.name.toStdString();
            }
        }
    }
}

CSOSN_ON_EACH_STORE(SchemaTest);

}  // namespace
