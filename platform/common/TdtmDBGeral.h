#pragma once

#include "DatabaseUrl.h"

#include <QSqlDatabase>
#include <QString>
#include <optional>

// The shared database module: one connection to the application's database (reference tables
// of companies, registrations, operation types, fiscal groups, products) that every lookup
// query of every screen runs on. The host opens it at start.
//   adcGeral  the address the connection was opened with (without its password)
//   dtbGeral  the Qt SQL connection, also the connection name the queries use
//   ibtGeral  the reads run in the driver's autocommit mode; no transaction is held open
class TdtmDBGeral {
public:
    static TdtmDBGeral& instance();

    static QString ConnectionName() { return QStringLiteral("dtbGeral"); }

    // Opens (or reopens) the database; raises Exception with a clear message when it cannot.
    // A SQLite file must exist: opening a missing path would silently create an empty one. It
    // is opened read-only: the host reads, the application server writes.
    void Open(const QString& address);
    void Close();
    bool IsOpen() const;

    QString adcGeral() const;
    QSqlDatabase dtbGeral() const;

private:
    TdtmDBGeral() = default;
    std::optional<DatabaseUrl> address_;
};

// The module as the screens name it.
TdtmDBGeral& dtmDBGeral();
