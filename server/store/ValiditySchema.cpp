#include "ValiditySchema.h"

#include "Store.h"

#include <QStringList>

namespace ValiditySchema {

namespace {

bool hasColumn(Store& store, const char* table, const char* column) {
    long long found = 0;
    if (store.isSqlite()) {
        store.select(QStringLiteral("SELECT COUNT(*) FROM pragma_table_info(?) WHERE name = ?"),
                     {std::string_view(table), std::string_view(column)},
                     [&](const SqlRow& row) { found = row.number(0); });
    } else {
        store.select(QStringLiteral("SELECT COUNT(*) FROM information_schema.columns WHERE "
                                    "table_schema = current_schema() AND table_name = LOWER(?) "
                                    "AND column_name = LOWER(?)"),
                     {std::string_view(table), std::string_view(column)},
                     [&](const SqlRow& row) { found = row.number(0); });
    }
    return found > 0;
}

bool hasIndex(Store& store, const char* name) {
    long long found = 0;
    store.select(store.isSqlite()
                     ? QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE type = 'index' "
                                      "AND name = ?")
                     : QStringLiteral("SELECT COUNT(*) FROM pg_indexes WHERE schemaname = "
                                      "current_schema() AND indexname = LOWER(?)"),
                 {std::string_view(name)}, [&](const SqlRow& row) { found = row.number(0); });
    return found > 0;
}

bool hasConstraint(Store& store, const char* name) {
    long long found = 0;
    store.select(QStringLiteral("SELECT COUNT(*) FROM pg_constraint c JOIN pg_namespace n ON "
                                "n.oid = c.connamespace WHERE n.nspname = current_schema() AND "
                                "c.conname = LOWER(?)"),
                 {std::string_view(name)}, [&](const SqlRow& row) { found = row.number(0); });
    return found > 0;
}

// The assignment's key, as the unique index and the exclusion constraint both list it.
const char* const kKey =
    "CDEMPRESA, IDENTSAICSOSN, IDENTRSAIDOP, CDTIPOOPER, CDINSCESTA, (COALESCE(CDPRODUTO, '')), "
    "(COALESCE(CDGRUPOFISC, '')), IDCSOSNINTEREST";

}  // namespace

QString keyHash(const QStringList& parts) {
    return QStringLiteral("hashtext(%1)").arg(parts.join(QStringLiteral(" || '|' || ")));
}

QStringList keyColumns(const QString& alias) {
    const QString a = alias.isEmpty() ? QString() : alias + u'.';
    return {a + QStringLiteral("CDEMPRESA"),
            a + QStringLiteral("IDENTSAICSOSN"),
            a + QStringLiteral("IDENTRSAIDOP"),
            a + QStringLiteral("CDTIPOOPER"),
            a + QStringLiteral("CDINSCESTA"),
            QStringLiteral("COALESCE(%1CDPRODUTO, '')").arg(a),
            QStringLiteral("COALESCE(%1CDGRUPOFISC, '')").arg(a),
            a + QStringLiteral("IDCSOSNINTEREST")};
}

void apply(Store& store) {
    const bool sqlite = store.isSqlite();
    // SQLite keeps ISO texts (a CHECK admits only real dates in their canonical form, so that
    // they order as dates); PostgreSQL has the date type the exclusion constraint needs.
    if (!hasColumn(store, "INCIDCSOSN", "DTINIVIG")) {
        if (sqlite) {
            store.execDirect(QStringLiteral(
                "ALTER TABLE INCIDCSOSN ADD COLUMN DTINIVIG VARCHAR(10) CHECK (DTINIVIG IS NULL "
                "OR DATE(DTINIVIG) IS DTINIVIG)"));
            store.execDirect(QStringLiteral(
                "ALTER TABLE INCIDCSOSN ADD COLUMN DTFIMVIG VARCHAR(10) CHECK (DTFIMVIG IS NULL "
                "OR (DATE(DTFIMVIG) IS DTFIMVIG AND (DTINIVIG IS NULL OR DTFIMVIG >= "
                "DTINIVIG)))"));
        } else {
            store.execDirect(QStringLiteral(
                "ALTER TABLE INCIDCSOSN ADD COLUMN DTINIVIG DATE, ADD COLUMN DTFIMVIG DATE, ADD "
                "CONSTRAINT CK_INCIDCSOSN_VIGENCIA CHECK (DTFIMVIG >= DTINIVIG)"));
        }
    }
    for (const char* column : {"DTINIVIG", "DTFIMVIG"})
        if (!hasColumn(store, "HISTCSOSN", column))
            store.execDirect(QStringLiteral("ALTER TABLE HISTCSOSN ADD COLUMN %1 VARCHAR(10)")
                                 .arg(QLatin1String(column)));

    // The key with the window: null dates read as values no date can take.
    const QString noStart = sqlite ? QStringLiteral("''") : QStringLiteral("'-infinity'::date");
    const QString noEnd = sqlite ? QStringLiteral("''") : QStringLiteral("'infinity'::date");
    store.execDirect(QStringLiteral("CREATE UNIQUE INDEX IF NOT EXISTS UQ_INCIDCSOSN_VIGENCIA ON "
                                    "INCIDCSOSN (%1, (COALESCE(DTINIVIG, %2)), "
                                    "(COALESCE(DTFIMVIG, %3)))")
                         .arg(QLatin1String(kKey), noStart, noEnd));
    // The key without the window, of schemas made before assignments had dates.
    if (hasIndex(store, "UQ_INCIDCSOSN_CHAVE"))
        store.execDirect(QStringLiteral("DROP INDEX UQ_INCIDCSOSN_CHAVE"));

    if (!sqlite && !hasConstraint(store, "EX_INCIDCSOSN_VIGENCIA")) {
        store.execDirect(QStringLiteral("CREATE EXTENSION IF NOT EXISTS btree_gist"));
        // daterange with a null bound is unbounded on that side: a dateless row covers every day.
        // The hash of the whole key comes first: GiST over texts that most rows share (company,
        // direction, operation type) degrades to long scans; a selective number keeps each
        // insert's search short (300,000 rows: about 5 times the time of a B-tree, not 50).
        store.execDirect(
            QStringLiteral("ALTER TABLE INCIDCSOSN ADD CONSTRAINT EX_INCIDCSOSN_VIGENCIA EXCLUDE "
                           "USING gist ((%1) WITH =, CDEMPRESA WITH =, "
                           "IDENTSAICSOSN WITH =, IDENTRSAIDOP WITH =, CDTIPOOPER WITH =, "
                           "CDINSCESTA WITH =, (COALESCE(CDPRODUTO, '')) WITH =, "
                           "(COALESCE(CDGRUPOFISC, '')) WITH =, IDCSOSNINTEREST WITH =, "
                           "(daterange(DTINIVIG, DTFIMVIG, '[]')) WITH &&)")
                .arg(keyHash(keyColumns())));
    }
}

}  // namespace ValiditySchema
