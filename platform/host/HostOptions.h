#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

// The host's command line (usage() lists every option with its default and the environment
// variables the host reads). It is read before any window exists, so --help and --version
// work without a display; Qt's own options (-platform, -style, ...) pass through to Qt.
class HostOptions {
public:
    // Raises Exception with a readable message on a bad command line. args[0] is the program.
    static HostOptions parse(const QStringList& args);

    // Where the settings come from, each later one winning: the settings files in order (a file
    // that does not exist is skipped), the CSOSN_HOST_* variables of env, the command line.
    struct Sources {
        QStringList files;
        QProcessEnvironment env;
        static Sources standard();  // the system's and the user's host.conf, the environment
    };
    // The settings of all sources. Without a database in any of them, the per-user demo
    // database when it exists, else none (database empty: configure() says what to set).
    static HostOptions load(const QStringList& args, const Sources& sources);
    static QString systemSettingsFile();  // /etc/csosn/host.conf
    static QString userSettingsFile();    // ~/.config/csosn/host.conf

    static QString usage();
    static QString version();

    static QString defaultDatabase();  // sqlite: + the per-user demo database

    QString database;
    QStringList servers;      // "HOST:PORT" each, in order; empty: keep the library's default
    QString tokenFile;        // empty: the environment's token, if any
    bool tls = false;         // true: HTTPS (--tls, or implied by --ca)
    QString caFile;           // CA certificate that signs the server's certificate
    QStringList openScreens;  // upper case; a name no package offers is reported on opening
    QString productMask;      // empty: keep the default
    QString packagePath;
    bool helpRequested = false;
    bool versionRequested = false;
    bool allowWritableDb = false;  // development: a PostgreSQL login that can write is accepted
    bool databaseGiven = false;    // false: database is the default
};
