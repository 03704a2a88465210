#pragma once

#include <QString>
#include <QStringList>

class Store;

// The role of the clerks' hosts on PostgreSQL. The host runs the screen's lookups and fills its
// local caches with SQL of its own, so every clerk's desktop holds database credentials; those
// credentials only read. The role csosn_leitura cannot log in; an administrator gives a clerks'
// login its membership (csosn-server grant-reader LOGIN). It has SELECT on exactly the tables
// of readTables() and nothing else: a table added to the schema is outside it until it is
// listed here. Every write goes through the server, whose own login owns the tables.
namespace ReaderRole {

inline QString name() {
    return QStringLiteral("csosn_leitura");
}

// The tables the host reads: the reference tables of the lookups and the assignments that the
// host's cache of CSOSN codes reads.
const QStringList& readTables();

// Creates the role when it does not exist and grants it what readTables() lists (and the use of
// the schema that holds them). PostgreSQL only; raises with a clear message when the server's
// login may not create roles and no administrator created this one.
void create(Store& store);

// Makes login a member of the role (creating the role first when missing). PostgreSQL only.
void grantTo(Store& store, const QString& login);

// login as a quoted SQL identifier: any text names exactly that role, never more SQL.
QString quoteIdentifier(const QString& identifier);

}  // namespace ReaderRole
