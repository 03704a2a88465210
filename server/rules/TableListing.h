#pragma once

#include "ReferenceTable.h"

#include <QDate>
#include <QStringList>
#include <vector>

class Store;

// The codes of a reference table valid on a date, ordered by code: every column in the table's
// order ("" = no value).
std::vector<QStringList> validRows(Store& store, const ReferenceTable::Table& table,
                                   const QDate& date);
