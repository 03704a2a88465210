#pragma once

#include <QStringList>
#include <functional>

class DataPacket;
class TDBSortGrid;

// The texts a grid shows for some rows, read one at a time when asked (a list paints a few of
// 100,000 rows): its column titles and the text of a row in a column.
struct TShownTexts {
    QStringList headers;
    std::function<QString(int row, int column)> text;  // column: 0 is the first shown
};

// The texts the grid would show for the rows of a packet of its record set's fields (GetData):
// the grid's columns, each text from the record set's fields and their handlers over the row's
// values, as the grid composes them, without the record set's cursor or rows. The packet, the
// grid and its record set must outlive the result.
TShownTexts ShownTextsOf(const TDBSortGrid& grid, const DataPacket& rows);
