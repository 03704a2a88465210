#pragma once

#include <QString>

// Where a database lives, as given on a command line:
//   sqlite:PATH, or a bare PATH                     a SQLite file
//   postgresql://[user[:password]@]host[:port]/database[?libpq-option=value&...]
//                                                   (also postgres://; ?host=/dir for a socket)
// The password is kept only to open the connection; redacted() is the form for messages and
// logs. A password may also come from PGPASSWORD or ~/.pgpass, which libpq reads itself.
class DatabaseUrl {
public:
    enum class Engine { Sqlite, Postgres };

    // Raises Exception with a clear message when the text is not one of the forms above.
    static DatabaseUrl parse(const QString& text);

    Engine engine() const { return engine_; }
    bool isSqlite() const { return engine_ == Engine::Sqlite; }
    const QString& path() const { return path_; }  // SQLite file
    const QString& user() const { return user_; }
    const QString& password() const { return password_; }
    const QString& host() const { return host_; }  // a directory for a socket
    int port() const { return port_; }
    const QString& database() const { return database_; }
    // libpq options from the query string, in the driver's "key=value;key=value" form.
    const QString& connectOptions() const { return options_; }

    // The address without the password, safe to print.
    QString redacted() const;
    // The same address pointing at another PostgreSQL database of the same server.
    DatabaseUrl withDatabase(const QString& database) const;

private:
    Engine engine_ = Engine::Sqlite;
    QString path_;
    QString user_;
    QString password_;
    QString host_;
    int port_ = 5432;
    QString database_;
    QString options_;
};
