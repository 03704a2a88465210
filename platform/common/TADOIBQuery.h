#pragma once

#include "TSqlQuery.h"

#include <QString>

// A read-only lookup query on the shared database module dtmDBGeral: it reads every row of its
// result into the record set and never writes back.
class TADOIBQuery : public TSqlQuery {
public:
    explicit TADOIBQuery(QString name = {});

    // Raises a clear message when the shared database is not open, else runs the SQL.
    void Open() override;
};
