/*
 * Collects the grid's shown columns into parallel lists of titles and record set field indexes,
 * then returns a text function built on them. For each request that function maps the column to
 * its field, gathers the row's packet values and has the record set compose the display text.
 */
#include "ShownTexts.h"

#include "DataPacket.h"
#include "TClientDataSet.h"
#include "TColumn.h"
#include "TDBGridModel.h"
#include "TDBSortGrid.h"
#include "TDataSource.h"

#include <memory>
#include <optional>
#include <vector>

TShownTexts ShownTextsOf(const TDBSortGrid& grid, const DataPacket& rows) {
    TShownTexts shown;
    const TClientDataSet* ds = grid.DataSource() ? grid.DataSource()->DataSet() : nullptr;
    std::vector<int> fields;
    for (const TColumn& column : grid.Model()->ShownColumns()) {
        shown.headers << column.Title;
        const TField* field = ds ? ds->FindField(column.FieldName) : nullptr;
        // A column whose field isn't found gets -1 but keeps its place, so headers and fields stay
        // aligned; its texts are empty.
        fields.push_back(field ? field->Index() : -1);
    }
    if (!ds) {
        shown.text = [](int, int) { return QString(); };
        return shown;
    }
    // The packet's column of each of the record set's fields, and the values of the row asked
    // last (a list asks for a row's columns one after the other).
    struct Cache {
        std::vector<int> packetColumn;
        int row = -1;
        std::vector<std::optional<QString>> values;
    };
    auto cache = std::make_shared<Cache>();
    for (int f = 0; f < ds->FieldCount(); ++f)
        cache->packetColumn.push_back(rows.fieldIndex(ds->Fields(f).FieldName()));
    const int count = int(rows.rowCount());
    shown.text = [ds, &rows, fields, cache, count](int row, int column) -> QString {
        if (row < 0 || row >= count || column < 0 || size_t(column) >= fields.size() ||
            fields[size_t(column)] < 0)
            return {};
        // Loads the whole row, since DisplayTextOf takes all the values: columns 0, 1 and 2 of row
        // 7 read the packet once, and row 8 refills. Null values and fields the packet lacks stay
        // nullopt.
        if (cache->row != row) {
            cache->values.assign(cache->packetColumn.size(), std::nullopt);
            for (size_t f = 0; f < cache->packetColumn.size(); ++f)
                if (const int c = cache->packetColumn[f]; c >= 0 && !rows.isNull(size_t(row), c))
                    cache->values[f] = rows.text(size_t(row), c);
            cache->row = row;
        }
        return ds->DisplayTextOf(cache->values, row, count, fields[size_t(column)]);
    };
    return shown;
}
