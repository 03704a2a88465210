#pragma once

#include <QString>

// A column of a data grid: the field it shows and its title (the field's display label unless
// given), and its width in pixels (-1: the grid's default).
struct TColumn {
    QString FieldName;
    QString Title;
    int Width = -1;
    bool Visible = true;

    bool operator==(const TColumn&) const = default;
};
