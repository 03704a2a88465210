#pragma once

#include <QString>

// Where a database lives, as given on a command line:
//   sqlite:PATH (or a bare PATH)       a SQLite file
//   postgresql://[user[:password]@]host[:port]/dbname[?key=value&...]   (also postgres://)
// The query items become libpq connection options (sslmode, connect_timeout, ...). A password
// can also come from PGPASSWORD or ~/.pgpass, which libpq reads itself.
class DatabaseAddress {
public:
    enum class Engine { SQLite, PostgreSQL };

    // Raises Exception with a readable message when the address cannot be understood.
    static DatabaseAddress parse(const QString& address);

    Engine engine() const { return engine_; }
    const QString& path() const { return path_; }  // SQLite file
    const QString& host() const { return host_; }
    int port() const { return port_; }  // -1: the driver's default
    const QString& databaseName() const { return databaseName_; }
    const QString& userName() const { return userName_; }
    const QString& password() const { return password_; }
    const QString& connectOptions() const { return connectOptions_; }  // "k=v;k=v"

    // The address fit for messages and logs: the password is never part of it.
    QString displayText() const;

private:
    Engine engine_ = Engine::SQLite;
    QString path_;
    QString host_;
    int port_ = -1;
    QString databaseName_;
    QString userName_;
    QString password_;
    QString connectOptions_;
};
