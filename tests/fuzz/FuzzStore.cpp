/*
 * Builds one filled SQLite store on the first call and returns that same store afterwards.
 */
#include "FuzzStore.h"

#include "CallLog.h"
#include "DatabaseUrl.h"
#include "DemoData.h"
#include "Schema.h"

#include <QTemporaryDir>
#include <memory>

Store& fuzzStore() {
    // Declared before the store, so destroyed after it: the folder outlasts the database.
    static QTemporaryDir dir;
    static const std::unique_ptr<Store> store = [] {
        CallLog::setQuiet(true);  // a line per input would drown the fuzzer's own report
        auto s = std::make_unique<Store>(DatabaseUrl::parse(
            QStringLiteral("sqlite:") + dir.filePath(QStringLiteral("fuzz.db"))));
        Schema::create(*s);
        DemoData::fill(*s);
        return s;
    }();
    return *store;
}
