#pragma once

#include "Authenticator.h"
#include "RpcDispatcher.h"
#include "StoreLimits.h"

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <chrono>
#include <cstddef>
#include <optional>

// The command line of csosn-server (usage() lists every option with its default):
//   csosn-server [--config FILE] --db sqlite:PATH | postgresql://user[:password]@host:port/db
//                [--listen HOST:PORT] [--token-file FILE | --token TOKEN] [--cert FILE --key FILE]
//                [--max-body BYTES] [--threads N] [--max-connections N]
//                [--max-connections-per-address N] [--header-timeout S] [--request-timeout S]
//                [--handshake-timeout S] [--idle-timeout S]
//                [--write-timeout S] [--max-batch-calls N] [--max-answer-bytes BYTES]
//                [--call-timeout S] [--statement-timeout S] [--lock-timeout S] [--max-queue N]
//                [--drain-time S]
//                [--init-schema | --init-demo] [--quiet] [--version] [--help]
//   csosn-server --db postgresql://... grant-reader LOGIN
// grant-reader makes LOGIN a member of the hosts' read-only role (ReaderRole) and ends.
//                [--token-role ROLE] [--session-idle SECONDS] [--session-max SECONDS]
//                [--max-sessions-per-user N]
//                [--login-lock-after N] [--login-lock-minutes M]
//   csosn-server --db DB user add NAME --role ROLE [--password-file FILE]
//   csosn-server --db DB user passwd NAME [--password-file FILE]
//   csosn-server --db DB user role NAME ROLE | user disable NAME | user enable NAME | user list
//   csosn-server --db DB audit [--since DATE] --csv
//   csosn-server --db DB tables import cst-ibscbs|classtrib|empresas|inscricoes|tipos-operacao|
//                                      produtos|grupos FILE [--apply]
//   csosn-server --db DB tables list cst-ibscbs|classtrib [--date DATE]
//   csosn-server --db DB coverage --company C [--registration R] --direction E|S --operation T
//                [--date DATE] [--csv]
//   csosn-server --db DB import FILE [--apply] --company C --direction E|S --operation T
//                [--registration R]
// Passwords come from the terminal or from a file, never from the command line.
// The token belongs in a file (--token-file) or the environment (CSOSN_SERVER_TOKEN): on the
// command line other users of the machine could read it while the server starts. The
// PostgreSQL password likewise belongs in PGPASSFILE, ~/.pgpass or a service file, which libpq
// reads itself.
//
// --config names a settings file of "name = value" lines, one per long option without its
// dashes ("db = sqlite:/var/lib/csosn/csosn.db", "quiet = yes"); "#" starts a comment. The
// command line wins over the file, the file over the environment.
struct ServerOptions {
    enum class Mode {
        Serve,
        InitSchema,
        InitDemo,
        GrantReader,
        Help,
        Version,
        User,
        Audit,
        Tables,
        Coverage,
        Import
    };

    Mode mode = Mode::Serve;
    QString database;
    QString host = QStringLiteral("127.0.0.1");
    int port = 8211;
    QByteArray token;
    QString certFile;
    QString keyFile;
    size_t maxBodyBytes = size_t(8) << 20;
    int threads = 0;
    int maxConnections = 10000;
    int maxConnectionsPerAddress = 64;  // 0: no cap
    std::chrono::milliseconds headerTimeout{5'000};
    std::chrono::milliseconds requestTimeout{30'000};
    std::chrono::milliseconds handshakeTimeout{10'000};
    std::chrono::milliseconds idleTimeout{60'000};
    std::chrono::milliseconds writeTimeout{30'000};
    // A call's whole work, from its arrival (the client's own wait can shorten it).
    std::chrono::milliseconds callTimeout{30'000};
    StoreLimits storeLimits;  // statement and lock timeouts of the database sessions
    int maxQueued = 0;        // calls waiting for a worker; 0: twice the threads
    // After SIGTERM: /health/ready answers 503 at once, the listener closes after this.
    std::chrono::milliseconds drainTime{5'000};
    bool quiet = false;   // no line per call
    QString readerLogin;  // grant-reader

    // Sessions, login throttling and the service token's role.
    Authenticator::Settings auth;
    // The calls of a batch and the answer held whole.
    RpcDispatcher::Limits rpc;

    // Mode::User: the action (add, passwd, role, disable, enable, list), its user and role.
    QString userAction;
    QString userName;
    std::optional<Role> userRole;
    QString passwordFile;  // empty: ask on the terminal

    // Mode::Audit: the changes since this time (none: all).
    std::optional<QDateTime> since;

    // Mode::Tables: import (a dry run unless tablesApply) or list, the table's command name
    // (cst-ibscbs, classtrib, empresas, ...; ReferenceTable::byCommand), the file to import, the
    // date to list (none: today).
    QString tablesAction;
    QString tablesName;
    QString tablesFile;
    bool tablesApply = false;
    std::optional<QDate> tablesDate;

    // Mode::Coverage: the header's filter (registration "T": every one) and the date (none:
    // today); csv writes the report as CSV instead of text.
    QString filterCompany;
    QString filterRegistration = QStringLiteral("T");
    QString filterDirection;
    QString filterOperation;
    std::optional<QDate> coverageDate;
    bool coverageCsv = false;
    // Mode::Import: the CSV file of assignments, which goes into the filter above (registration
    // "T" unless given: every line names its own), and whether to store it (else a dry run).
    QString importFile;
    bool importApply = false;

    // What the server should say on stderr before it starts: secret files every user can read.
    QStringList warnings;

    // Raises Exception with a clear message on a bad command line, settings file or token file
    // (a secret file that others can write, a token shorter than kMinTokenLength).
    static ServerOptions parse(const QStringList& arguments, const QByteArray& environmentToken);
    static QString usage();
    // A shorter token could be guessed; a random one of 32 characters cannot.
    static constexpr qsizetype kMinTokenLength = 32;
    static QString version();
};
