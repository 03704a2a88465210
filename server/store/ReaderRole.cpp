/*
 * Prepares a PostgreSQL role that cannot log in and may only read a fixed list of tables, then
 * makes a given login a member of it. Granting to a login first runs the creation step, so the
 * role and its table rights are in place before the membership. Both entry points refuse SQLite
 * before sending any SQL, and failures inside their writes are raised again with the role, and the
 * login where there is one, named in the message.
 */
#include "ReaderRole.h"

#include "Exception.h"
#include "Store.h"
#include "StoreError.h"

namespace ReaderRole {

// This list is the whole extent of the SELECT grant. Dropping a name here does not take the right
// back from a role that already has it, because create() only grants.
const QStringList& readTables() {
    static const QStringList tables = {"EMPRESA", "INSCRESTAD", "TIPOOPERAC", "GRUPOFISCAL",
                                       "PRODUTO", "INCIDCSOSN", "CSTIBSCBS",  "CLASSTRIB"};
    return tables;
}

// Doubles inner quotes before wrapping, so a"b becomes "a""b". Quoting also stops case folding:
// Maria and maria are different roles.
QString quoteIdentifier(const QString& identifier) {
    QString quoted = identifier;
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

namespace {

void requirePostgres(const Store& store) {
    if (store.isSqlite())
        throw Exception(QStringLiteral(
            "O papel de leitura existe só no PostgreSQL; no SQLite o csosn-host abre o arquivo "
            "somente para leitura."));
}

QString currentSchema(Store& store) {
    QString schema;
    store.select(QStringLiteral("SELECT current_schema()"), {}, [&](const SqlRow& row) {
        if (const auto value = row.value(0))
            schema = QString::fromUtf8(value->data(), qsizetype(value->size()));
    });
    // current_schema() yields NULL when no schema in the search path exists; the text then stays
    // empty and ends here.
    if (schema.isEmpty())
        throw Exception(QStringLiteral("O banco não tem um esquema atual para as tabelas."));
    return schema;
}

}  // namespace

void create(Store& store) {
    requirePostgres(store);
    const QString role = quoteIdentifier(name());
    const QString schema = quoteIdentifier(currentSchema(store));
    try {
        store.write([&] {
            // Roles belong to the whole cluster: another database may create it at the same
            // moment, which is as good as creating it here.
            store.execDirect(
                QStringLiteral(
                    "DO $$ BEGIN\n"
                    "  IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = '%1') THEN\n"
                    "    BEGIN\n"
                    "      CREATE ROLE %2 NOLOGIN;\n"
                    "    EXCEPTION WHEN duplicate_object OR unique_violation THEN\n"
                    "      NULL;\n"
                    "    END;\n"
                    "  END IF;\n"
                    "END $$")
                    .arg(name(), role));
            // PostgreSQL wants USAGE on the schema as well; SELECT on the tables alone would not
            // let the role reach them.
            store.execDirect(QStringLiteral("GRANT USAGE ON SCHEMA %1 TO %2").arg(schema, role));
            // The table names are this file's own and unquoted, so they fold to the schema's
            // lower-case names as the schema's own statements do.
            QStringList tables;
            for (const QString& table : readTables()) tables << schema + u'.' + table;
            store.execDirect(
                QStringLiteral("GRANT SELECT ON %1 TO %2").arg(tables.join(u", "), role));
            return true;
        });
    } catch (const Exception& error) {
        throw Exception(QStringLiteral("Não foi possível preparar o papel de leitura %1 (o login "
                                       "do servidor precisa poder criar papéis, ou um "
                                       "administrador cria o papel antes): %2")
                            .arg(name(), error.message()));
    }
}

void grantTo(Store& store, const QString& login) {
    requirePostgres(store);
    if (login.trimmed().isEmpty())
        throw Exception(QStringLiteral("Informe o login que recebe o papel de leitura."));
    // Safe to repeat: an existing role is skipped and grants already held change nothing.
    create(store);
    try {
        store.write([&] {
            store.execDirect(QStringLiteral("GRANT %1 TO %2")
                                 .arg(quoteIdentifier(name()), quoteIdentifier(login)));
            return true;
        });
    } catch (const Exception& error) {
        throw Exception(QStringLiteral("Não foi possível dar o papel %1 ao login %2: %3")
                            .arg(name(), login, error.message()));
    }
}

}  // namespace ReaderRole
