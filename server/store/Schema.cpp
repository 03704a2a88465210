#include "Schema.h"

#include "CsosnFields.h"
#include "HistoryFields.h"
#include "ReaderRole.h"
#include "ReferenceTable.h"
#include "SqliteLayout.h"
#include "ValiditySchema.h"

#include "Store.h"
#include "StoreError.h"

#include <QRegularExpression>
#include <QStringList>
#include <vector>

namespace Schema {

namespace {

// A text column of at most size characters.
QString text(const QString& name, int size, bool required) {
    return QStringLiteral("   %1 VARCHAR(%2)%3 CHECK (LENGTH(%1) <= %2)")
        .arg(name)
        .arg(size)
        .arg(required ? QStringLiteral(" NOT NULL") : QString());
}

QString text(const char* name, int size, bool required) {
    return text(QString::fromLatin1(name), size, required);
}

// A column holding what an assignment's field holds, as wide as the field: the assignments'
// own columns and the ones of the tables they refer to.
QString column(CsosnFields::Index field, bool required) {
    return text(CsosnFields::name(field), CsosnFields::size(field), required);
}

// Columns that a database made before them lacks: --init-schema adds them, every row kept
// (empty in the new columns). New databases get them in their table's statement.
struct LaterColumn {
    const char* table;
    CsosnFields::Index field;
    QString definition;
};

const std::vector<LaterColumn>& laterColumns() {
    namespace F = CsosnFields;
    static const std::vector<LaterColumn> columns = {
        // The IBS/CBS classification of an assignment, from the official tables; a
        // classification belongs to the CST of its first three digits.
        {"INCIDCSOSN", F::CDCSTIBSCBS,
         column(F::CDCSTIBSCBS, false) + QStringLiteral(" REFERENCES CSTIBSCBS (CDCSTIBSCBS)")},
        {"INCIDCSOSN", F::CDCLASSTRIB,
         column(F::CDCLASSTRIB, false) +
             QStringLiteral(" REFERENCES CLASSTRIB (CDCLASSTRIB) CHECK (SUBSTR(CDCLASSTRIB, 1, 3) "
                            "= COALESCE(CDCSTIBSCBS, ''))")},
        // A product's fiscal group: the assignments of that group reach it.
        {"PRODUTO", F::CDGRUPOFISC,
         column(F::CDGRUPOFISC, false) + QStringLiteral(" REFERENCES GRUPOFISCAL (CDGRUPOFISC)")},
    };
    return columns;
}

// A later column of table as a new database's statement gives it.
QString laterColumn(const char* table, CsosnFields::Index field) {
    for (const LaterColumn& later : laterColumns())
        if (later.field == field && qstrcmp(later.table, table) == 0)
            return later.definition;
    return {};
}

// INCIDCSOSN's columns after its number; a later column as an older database gains it.
QStringList assignmentColumns() {
    QStringList columns;
    for (const CsosnFields::StoredField& f : CsosnFields::kStored) {
        if (f.date)
            continue;  // the validity dates, last, come from ValiditySchema
        const QString later = laterColumn("INCIDCSOSN", f.field);
        columns << (later.isEmpty() ? column(f.field, f.required) : later);
    }
    return columns;
}

// HISTCSOSN's columns after its own number; the assignment's number stays when the assignment
// is deleted, hence no foreign key and no text width.
QStringList historyColumns() {
    QStringList columns;
    const auto& fields = HistoryFields::fields();
    for (size_t i = 0; i < fields.size(); ++i)
        columns << (int(i) == HistoryFields::kNumber
                        ? QStringLiteral("   %1 BIGINT").arg(fields[i].name)
                        : text(fields[i].name, fields[i].size, fields[i].required));
    return columns;
}

QString table(const char* name, const QStringList& columns) {
    return QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (\n%2\n)")
        .arg(QString::fromLatin1(name), columns.join(u",\n"));
}

// The database itself refuses to change or delete a history row, whoever asks.
QStringList historyGuards(bool sqlite) {
    if (sqlite)
        return {
            QStringLiteral("CREATE TRIGGER IF NOT EXISTS TR_HISTCSOSN_SEM_ALTERACAO BEFORE UPDATE "
                           "ON HISTCSOSN BEGIN SELECT RAISE(ABORT, 'O histórico da CSOSN não pode "
                           "ser alterado.'); END"),
            QStringLiteral("CREATE TRIGGER IF NOT EXISTS TR_HISTCSOSN_SEM_EXCLUSAO BEFORE DELETE "
                           "ON HISTCSOSN BEGIN SELECT RAISE(ABORT, 'O histórico da CSOSN não pode "
                           "ser excluído.'); END"),
        };
    return {
        QStringLiteral("CREATE OR REPLACE FUNCTION HISTCSOSN_IMUTAVEL() RETURNS trigger "
                       "LANGUAGE plpgsql AS $$ BEGIN RAISE EXCEPTION 'O histórico da CSOSN não "
                       "pode ser alterado nem excluído.'; END $$"),
        QStringLiteral("CREATE OR REPLACE TRIGGER TR_HISTCSOSN_IMUTAVEL BEFORE UPDATE OR DELETE ON "
                       "HISTCSOSN FOR EACH ROW EXECUTE FUNCTION HISTCSOSN_IMUTAVEL()"),
        QStringLiteral("CREATE OR REPLACE TRIGGER TR_HISTCSOSN_SEM_TRUNCATE BEFORE TRUNCATE ON "
                       "HISTCSOSN FOR EACH STATEMENT EXECUTE FUNCTION HISTCSOSN_IMUTAVEL()"),
    };
}

// Every server process of a PostgreSQL database learns at once that a user was added, however
// it was added: the processes that found no users stop trusting that (UsersWatch).
QStringList usersNotice(bool sqlite) {
    if (sqlite)
        return {};
    return {
        QStringLiteral("CREATE OR REPLACE FUNCTION USUARIO_AVISO() RETURNS trigger LANGUAGE "
                       "plpgsql AS $$ BEGIN PERFORM pg_notify('csosn_usuarios', ''); RETURN "
                       "NULL; END $$"),
        QStringLiteral("CREATE OR REPLACE TRIGGER TR_USUARIO_AVISO AFTER INSERT ON USUARIO FOR "
                       "EACH STATEMENT EXECUTE FUNCTION USUARIO_AVISO()"),
    };
}

QStringList statements(bool sqlite) {
    const QString historyId =
        sqlite
            ? QStringLiteral("   NRHISTCSOSN INTEGER PRIMARY KEY AUTOINCREMENT")
            : QStringLiteral("   NRHISTCSOSN BIGINT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY");
    const QString id =
        sqlite
            ? QStringLiteral("   NRINCIDCSOSN INTEGER PRIMARY KEY AUTOINCREMENT")
            : QStringLiteral("   NRINCIDCSOSN BIGINT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY");
    return ReferenceTable::createStatements() +
           QStringList{
               table("EMPRESA", {column(CsosnFields::CDEMPRESA, true), text("NMEMPRESA", 40, true),
                                 QStringLiteral("   PRIMARY KEY (CDEMPRESA)")}),
               table("INSCRESTAD",
                     {column(CsosnFields::CDEMPRESA, true), column(CsosnFields::CDINSCESTA, true),
                      text("NRINSJURIEST", 20, false), text("NMREPRINSEST", 40, false),
                      text("SGESTADO", 2, false), text("IDTPIJURIEST", 1, false),
                      QStringLiteral("   CHECK (IDTPIJURIEST IN ('F', 'J'))"),
                      QStringLiteral("   PRIMARY KEY (CDEMPRESA, CDINSCESTA)"),
                      QStringLiteral("   FOREIGN KEY (CDEMPRESA) REFERENCES EMPRESA (CDEMPRESA)")}),
               table("TIPOOPERAC",
                     {column(CsosnFields::IDENTRSAIDOP, true),
                      column(CsosnFields::CDTIPOOPER, true), text("NMTIPOOPER", 30, true),
                      QStringLiteral("   CHECK (IDENTRSAIDOP IN ('E', 'S'))"),
                      QStringLiteral("   PRIMARY KEY (IDENTRSAIDOP, CDTIPOOPER)")}),
               table("GRUPOFISCAL", {column(CsosnFields::CDGRUPOFISC, true),
                                     column(CsosnFields::DSGRUPOFISC, true),
                                     QStringLiteral("   PRIMARY KEY (CDGRUPOFISC)")}),
               // CDARVPROD: the position in the product tree as raw digits (the mask's literals are
               // not stored); CDPRODUTO: the internal code; IDPRODCOMISS set: a commission item
               // that the screen never offers; CDGRUPOFISC: its fiscal group, if any.
               table("PRODUTO",
                     {column(CsosnFields::CDPRODUTO, true), column(CsosnFields::CDARVPROD, true),
                      column(CsosnFields::NMPRODUTO, true), text("CDNVPRODUTO", 1, true),
                      text("IDPRODCOMISS", 1, false),
                      laterColumn("PRODUTO", CsosnFields::CDGRUPOFISC),
                      QStringLiteral("   PRIMARY KEY (CDPRODUTO)"),
                      QStringLiteral("   UNIQUE (CDARVPROD)")}),
               // One CSOSN assignment. No product means every product; no fiscal group, none.
               table("INCIDCSOSN",
                     QStringList{id} + assignmentColumns() +
                         QStringList{
                             QStringLiteral("   CHECK (IDENTSAICSOSN IN ('E', 'S'))"),
                             QStringLiteral("   CHECK (IDCSOSNINTEREST IN ('S', 'N'))"),
                             QStringLiteral("   CHECK (CDFISCOPERSN IN ('%1'))")
                                 .arg(CsosnFields::validCodes().join(QStringLiteral("', '"))),
                             QStringLiteral(
                                 "   FOREIGN KEY (CDEMPRESA, CDINSCESTA) REFERENCES INSCRESTAD "
                                 "(CDEMPRESA, CDINSCESTA)"),
                             QStringLiteral(
                                 "   FOREIGN KEY (IDENTRSAIDOP, CDTIPOOPER) REFERENCES TIPOOPERAC "
                                 "(IDENTRSAIDOP, CDTIPOOPER)"),
                             QStringLiteral(
                                 "   FOREIGN KEY (CDPRODUTO) REFERENCES PRODUTO (CDPRODUTO)"),
                             QStringLiteral("   FOREIGN KEY (CDGRUPOFISC) REFERENCES GRUPOFISCAL "
                                            "(CDGRUPOFISC)")}),
               // The key of an assignment (with its validity window: ValiditySchema), filter
               // columns first so that the screen's load uses it.
               // Items of fiscal documents that applied an assignment: while one exists the
               // assignment cannot be deleted.
               table("ITEMNOTAFISC",
                     {text("NRNOTAFISC", 9, true), QStringLiteral("   NRITEMNOTA INTEGER NOT NULL"),
                      column(CsosnFields::CDEMPRESA, true), column(CsosnFields::CDPRODUTO, true),
                      QStringLiteral("   NRINCIDCSOSN BIGINT NOT NULL"),
                      column(CsosnFields::CDFISCOPERSN, true),
                      QStringLiteral("   PRIMARY KEY (CDEMPRESA, NRNOTAFISC, NRITEMNOTA)"),
                      QStringLiteral("   FOREIGN KEY (CDPRODUTO) REFERENCES PRODUTO (CDPRODUTO)"),
                      QStringLiteral(
                          "   FOREIGN KEY (NRINCIDCSOSN) REFERENCES INCIDCSOSN (NRINCIDCSOSN)")}),
               QStringLiteral("CREATE INDEX IF NOT EXISTS IX_ITEMNOTAFISC_INCID ON ITEMNOTAFISC "
                              "(NRINCIDCSOSN)"),
               // The people who may call the server; the password only as its Argon2id hash.
               table("USUARIO",
                     {text("NMUSUARIO", 40, true), text("DSHASHSENHA", 128, true),
                      text("IDPAPEL", 13, true), text("IDATIVO", 1, true),
                      text("DTCRIACAO", 24, true),
                      QStringLiteral(
                          "   CHECK (IDPAPEL IN ('consulta', 'manutencao', 'administrador'))"),
                      QStringLiteral("   CHECK (IDATIVO IN ('S', 'N'))"),
                      QStringLiteral("   PRIMARY KEY (NMUSUARIO)")}),
               // Open sessions, by the SHA-256 of their token (the token itself is never stored);
               // times in milliseconds since 1970 (UTC).
               table("SESSAOUSUARIO",
                     {text("DSHASHTOKEN", 64, true), text("NMUSUARIO", 40, true),
                      QStringLiteral("   DTINICIO BIGINT NOT NULL"),
                      QStringLiteral("   DTULTIMOUSO BIGINT NOT NULL"),
                      QStringLiteral("   PRIMARY KEY (DSHASHTOKEN)"),
                      QStringLiteral("   FOREIGN KEY (NMUSUARIO) REFERENCES USUARIO (NMUSUARIO)")}),
               QStringLiteral("CREATE INDEX IF NOT EXISTS IX_SESSAOUSUARIO_USUARIO ON "
                              "SESSAOUSUARIO (NMUSUARIO)"),
               // Failed logins, counted per address (IDTIPO 'E', no name), per name ('N', no
               // address) and per pair ('P'), shared by every server process; times in
               // milliseconds since 1970 (UTC). No foreign key: unknown names count too.
               table("FALHAACESSO",
                     {text("IDTIPO", 1, true), text("NMUSUARIO", 40, true),
                      text("DSENDERECO", 45, true), QStringLiteral("   QTFALHAS INTEGER NOT NULL"),
                      QStringLiteral("   DTULTIMAFALHA BIGINT NOT NULL"),
                      QStringLiteral("   DTLIBERACAO BIGINT NOT NULL"),
                      QStringLiteral("   CHECK (IDTIPO IN ('E', 'N', 'P'))"),
                      QStringLiteral("   PRIMARY KEY (IDTIPO, NMUSUARIO, DSENDERECO)")}),
               QStringLiteral("CREATE INDEX IF NOT EXISTS IX_FALHAACESSO_DATA ON FALHAACESSO "
                              "(DTULTIMAFALHA)"),
               // One row per change the server accepted, written in the change's transaction. No
               // foreign key to the assignment: its history outlives a deletion.
               table("HISTCSOSN",
                     QStringList{historyId} + historyColumns() +
                         QStringList{QStringLiteral("   CHECK (IDOPERACAO IN ('I', 'A', 'E'))")}),
               QStringLiteral(
                   "CREATE INDEX IF NOT EXISTS IX_HISTCSOSN_INCID ON HISTCSOSN (NRINCIDCSOSN)"),
               QStringLiteral("CREATE INDEX IF NOT EXISTS IX_HISTCSOSN_FILTRO ON HISTCSOSN "
                              "(CDEMPRESA, IDENTSAICSOSN, CDTIPOOPER, CDINSCESTA)"),
               QStringLiteral(
                   "CREATE INDEX IF NOT EXISTS IX_HISTCSOSN_DATA ON HISTCSOSN (DTALTERACAO)"),
               // The outcome of each keyed write (RequestKeys), written in the write's own
               // transaction; times as UTC ISO text.
               table("REQUISICAO",
                     {text("CDCHAVE", 128, true), text("NMUSUARIO", 80, true),
                      text("DTGRAVACAO", 24, true), QStringLiteral("   DSRESULTADO TEXT NOT NULL"),
                      QStringLiteral("   PRIMARY KEY (CDCHAVE)")}),
               QStringLiteral(
                   "CREATE INDEX IF NOT EXISTS IX_REQUISICAO_DATA ON REQUISICAO (DTGRAVACAO)"),
           } +
           historyGuards(sqlite) + usersNotice(sqlite);
}

// On SQLite the private tables, their indexes and triggers are created in the private file.
QString placed(const QString& sql) {
    static const QRegularExpression object(
        QStringLiteral("^CREATE (TABLE|UNIQUE INDEX|INDEX|TRIGGER) IF NOT EXISTS (\\w+)"));
    static const QRegularExpression on(QStringLiteral("\\bON (\\w+)"));
    const QRegularExpressionMatch m = object.match(sql);
    if (!m.hasMatch())
        return sql;
    const QString table =
        m.captured(1) == u"TABLE" ? m.captured(2) : on.match(sql, m.capturedEnd()).captured(1);
    if (!SqliteLayout::privateTables().contains(table))
        return sql;
    QString moved = sql;
    return moved.insert(m.capturedStart(2), QStringLiteral("privado."));
}

bool existsIn(Store& store, const char* schema, const QString& table) {
    long long tables = 0;
    store.select(QStringLiteral("SELECT COUNT(*) FROM %1.sqlite_master WHERE type = 'table' AND "
                                "name = ?")
                     .arg(QString::fromLatin1(schema)),
                 {table.toUpper().toStdString()},
                 [&](const SqlRow& row) { tables = row.number(0); });
    return tables > 0;
}

// A store made before the private file had its users and sessions in the shared file: they
// move, sessions first (they refer to the users). Each table moves in one transaction, so a
// move cut short is finished by the next run.
void moveToPrivate(Store& store) {
    const QStringList tables = SqliteLayout::privateTables();
    for (auto it = tables.rbegin(); it != tables.rend(); ++it) {
        if (!existsIn(store, "main", *it))
            continue;
        QStringList columns;
        store.select(QStringLiteral("SELECT name FROM pragma_table_info(?, 'main')"),
                     {it->toStdString()}, [&](const SqlRow& row) {
                         const std::string_view name = row.value(0).value_or("");
                         columns << QString::fromUtf8(name.data(), qsizetype(name.size()));
                     });
        const QString names = columns.join(QStringLiteral(", "));
        store.write([&] {
            store.execDirect(QStringLiteral("INSERT OR IGNORE INTO privado.%1 (%2) SELECT %2 FROM "
                                            "main.%1")
                                 .arg(*it, names));
            store.execDirect(QStringLiteral("DROP TABLE main.%1").arg(*it));
            return true;
        });
    }
}

}  // namespace

QStringList tablesToMove(Store& store) {
    QStringList found;
    if (store.isSqlite())
        for (const QString& table : SqliteLayout::privateTables())
            if (existsIn(store, "main", table))
                found << table;
    return found;
}

bool hasColumn(Store& store, const QString& table, const QString& column) {
    long long found = 0;
    const std::string t = (store.isSqlite() ? table.toUpper() : table.toLower()).toStdString();
    const std::string c = (store.isSqlite() ? column.toUpper() : column.toLower()).toStdString();
    store.select(
        store.isSqlite()
            ? QStringLiteral("SELECT COUNT(*) FROM pragma_table_info(?) WHERE UPPER(name) = ?")
            : QStringLiteral("SELECT COUNT(*) FROM information_schema.columns WHERE "
                             "table_schema = current_schema() AND table_name = ? AND "
                             "column_name = ?"),
        {t, c}, [&](const SqlRow& row) { found = row.number(0); });
    return found > 0;
}

QString missingColumn(Store& store) {
    for (const LaterColumn& c : laterColumns())
        if (!hasColumn(store, QString::fromLatin1(c.table), CsosnFields::name(c.field)))
            return QStringLiteral("%1.%2").arg(QString::fromLatin1(c.table),
                                               CsosnFields::name(c.field));
    return {};
}

void create(Store& store) {
    QStringList ddl = statements(store.isSqlite());
    if (store.isSqlite())
        for (QString& sql : ddl) sql = placed(sql);
    store.write([&] {
        for (const QString& sql : ddl) store.execDirect(sql);
        ValiditySchema::apply(store);
        // An older database's tables were left as they were: they gain the later columns.
        for (const LaterColumn& c : laterColumns())
            if (!hasColumn(store, QString::fromLatin1(c.table), CsosnFields::name(c.field)))
                store.execDirect(QStringLiteral("ALTER TABLE %1 ADD COLUMN%2")
                                     .arg(QString::fromLatin1(c.table), c.definition));
        // The products of a group, looked up by the coverage of a group's rules.
        store.execDirect(
            QStringLiteral("CREATE INDEX IF NOT EXISTS IX_PRODUTO_GRUPO ON PRODUTO (CDGRUPOFISC)"));
        return true;
    });
    if (store.isSqlite())
        moveToPrivate(store);
    if (!store.isSqlite())
        ReaderRole::create(store);  // the clerks' hosts read with it
}

bool exists(Store& store, const QString& table) {
    if (store.isSqlite())
        return existsIn(store, "main", table) || existsIn(store, "privado", table);
    long long tables = 0;
    const std::string name = (store.isSqlite() ? table.toUpper() : table.toLower()).toStdString();
    store.select(
        store.isSqlite()
            ? QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = ?")
            : QStringLiteral("SELECT COUNT(*) FROM information_schema.tables "
                             "WHERE table_schema = current_schema() AND table_name = ?"),
        {name}, [&](const SqlRow& row) { tables = row.number(0); });
    return tables > 0;
}

}  // namespace Schema
