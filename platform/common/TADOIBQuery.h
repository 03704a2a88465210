#pragma once

#include "TSqlQuery.h"

#include <QString>

// A read-only lookup query on the shared database module dtmDBGeral. The cursor, lock and cache
// settings are recorded as the screen definition gives them; the query always reads every row
// of its result into the record set and never writes back.
class TADOIBQuery : public TSqlQuery {
public:
    enum class TLockType { ltReadOnly, ltOptimistic };
    enum class TCursorLocation { clUseClient, clUseServer };
    enum class TCursorType { ctKeyset, ctStatic, ctDynamic, ctOpenForwardOnly };
    enum class TMarshalOptions { moMarshalAll, moMarshalModifiedOnly };

    struct Settings {
        TLockType lockType = TLockType::ltReadOnly;
        TCursorLocation cursorLocation = TCursorLocation::clUseClient;
        TCursorType cursorType = TCursorType::ctKeyset;
        int cacheSize = 1;
        TMarshalOptions marshalOptions = TMarshalOptions::moMarshalAll;
        int maxRecords = 0;  // 0: no limit
        bool paramCheck = true;
        bool prepared = false;
        bool cachedUpdates = false;
        bool autoCalcFields = true;
    };

    explicit TADOIBQuery(QString name = {});

    const Settings& settings() const { return settings_; }
    Settings& settings() { return settings_; }

    // Raises a clear message when the shared database is not open, else runs the SQL.
    void Open();

private:
    Settings settings_;
};
