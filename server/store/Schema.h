#pragma once

#include <QString>
#include <QStringList>

class Store;

// The tables of the store: the reference tables that the screen's lookups read (EMPRESA,
// INSCRESTAD, TIPOOPERAC, GRUPOFISCAL, PRODUTO), the CSOSN assignments (INCIDCSOSN) with the
// unique index that decides duplicates and their validity windows (ValiditySchema), and the fiscal
// document items (ITEMNOTAFISC) that reference assignments, so that an assignment in use cannot be
// deleted; the users (USUARIO), their sessions (SESSAOUSUARIO), the failed logins (FALHAACESSO) and
// the history of changes (HISTCSOSN), whose rows the database refuses to change or delete.
//
// Upper-case unquoted names, VARCHAR sizes with a length CHECK (SQLite does not enforce
// VARCHAR sizes), and an expression index over COALESCE(..., '') so that "no product" and
// "no fiscal group" count as values of the key: the same text on SQLite and PostgreSQL but for
// the generated id column.
namespace Schema {

// Creates whatever is missing; an existing table keeps its rows and gains the columns added
// to it since it was made. On PostgreSQL also the hosts' read-only role (ReaderRole).
void create(Store& store);

// SQLite: the private tables (SqliteLayout) that an older store still keeps in the shared file;
// --init-schema moves them.
QStringList tablesToMove(Store& store);
// The first column ("TABLE.COLUMN") that an older database still lacks, empty when none.
QString missingColumn(Store& store);
bool hasColumn(Store& store, const QString& table, const QString& column);

// True when the table exists (by default the assignments table).
bool exists(Store& store, const QString& table = QStringLiteral("INCIDCSOSN"));

}  // namespace Schema
