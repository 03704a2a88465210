#pragma once

#include <QString>
#include <QStringList>

struct sqlite3;

// How a SQLite store lies on disk so that the clerks' hosts can read it and nothing more.
//   - FILE (the reference tables, the assignments and their history) is what the hosts open,
//     read-only; its -wal and -shm files are kept by the server (a persistent WAL), so that a
//     reader without write access to the folder never has to create them.
//   - FILE without its extension + "-privado.db" holds the users and their sessions and the
//     login throttle: created 0600, attached to every server connection as the schema
//     "privado", so that the server's statements reach its tables by their plain names.
// A history row stays in FILE with its change: SQLite commits attached files one by one, and
// a change must never be stored without its history row.
namespace SqliteLayout {

QString privatePath(const QString& databasePath);

// The tables kept in the private file.
const QStringList& privateTables();

// Attaches the private file to a server connection (creating it 0600 when it is missing) and
// keeps both files' WAL between connections. Raises StoreError.
void attachPrivate(sqlite3* db, const QString& databasePath);

// Raises Exception, naming path, owner and mode, when another user could replace or alter the
// store, or when root would create files in the folder of another user (the service's): the
// database file or the private file writable by others or owned by another user, or their folder
// writable by others (a sticky folder, such as /tmp, protects its files).
void requireSafe(const QString& databasePath);

}  // namespace SqliteLayout
