#pragma once

// The host reads the shared database and never writes it: the application server writes, past
// its checks. A SQLite file is opened read-only (dtmDBGeral); on PostgreSQL the host is meant to
// run with a login that can read and nothing else.
namespace HostDatabaseAccess {

// Raises Exception with the message the host stops with when the open PostgreSQL login can
// write a table of its schema, or when that cannot be told. Nothing to check on SQLite.
void requireReadOnly();

}  // namespace HostDatabaseAccess
