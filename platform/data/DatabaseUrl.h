#pragma once

#include <QString>

#include <string>
#include <utility>
#include <vector>

// Where a database lives, as given on a command line or in a settings file:
//   sqlite:PATH, or a bare PATH                     a SQLite file
//   postgresql://... (also postgres://)            a PostgreSQL address in any form libpq reads:
//                                                   one host or several (h1:p1,h2:p2), options in
//                                                   the query (?target_session_attrs=read-write,
//                                                   ?host=/dir for a socket), no host at all
//                                                   (PGHOST and libpq's defaults apply)
//   host=... dbname=... / service=NAME ...          libpq's keyword=value form, a service of the
//                                                   service file (its host list included)
// The PostgreSQL forms are read by libpq itself, so every form it accepts is accepted and
// reaches it unchanged. The password is kept only to open the connection; redacted() is the form
// for messages and logs. A password may also come from PGPASSWORD or ~/.pgpass, which libpq
// reads itself.
class DatabaseUrl {
public:
    enum class Engine { Sqlite, Postgres };
    using Parameters = std::vector<std::pair<std::string, std::string>>;

    // Raises Exception with a clear message (never repeating a password) when the text is not
    // one of the forms above.
    static DatabaseUrl parse(const QString& text);

    Engine engine() const { return engine_; }
    bool isSqlite() const { return engine_ == Engine::Sqlite; }
    const QString& path() const { return path_; }  // SQLite file

    // PostgreSQL: the address's own parameters, keyword and value as libpq parsed them (only
    // those given), for a connection through libpq.
    const Parameters& parameters() const { return parameters_; }
    QString parameter(const std::string& keyword) const;
    QString user() const { return parameter("user"); }
    QString password() const { return parameter("password"); }
    // The host, several separated by commas, or a directory for a socket; empty when the
    // address names none (libpq then takes PGHOST, a service's hosts or its default).
    QString host() const { return parameter("host"); }
    // The port when the address gives exactly one, else -1 (none: libpq's default or PGPORT;
    // several: they travel in connectOptions()).
    int port() const;
    QString database() const { return parameter("dbname"); }
    // Every other parameter for Qt's PostgreSQL driver, "key='value';key='value'", each value
    // quoted so that no value can add a parameter of its own.
    QString connectOptions() const;

    // The address without the password, safe to print.
    QString redacted() const;
    // The same address pointing at another PostgreSQL database of the same server.
    DatabaseUrl withDatabase(const QString& database) const;

private:
    Engine engine_ = Engine::Sqlite;
    QString path_;
    Parameters parameters_;
};
