#pragma once

#include <QString>
#include <QStringList>

// The host's command line:
//   --db sqlite:PATH | postgresql://...   the shared database (default: the demo database)
//   --server HOST:PORT                    the application server (default: the library's)
//   --open CSOSN                          screens opened at start (may repeat)
//   --product-mask MASK                   edit mask of product codes
//   --package PATH                        the package file to load instead of searching for it
class HostOptions {
public:
    // Raises Exception with a readable message on a bad command line. args[0] is the program.
    static HostOptions parse(const QStringList& args);

    // The usage text, for --help and for command-line errors.
    static QString usage();

    static QString defaultDatabase();  // sqlite: + the per-user demo database

    QString database;
    QString serverHost;  // empty: keep the library's default
    int serverPort = 0;
    QStringList openScreens;  // upper case; a name no package offers is reported on opening
    QString productMask;      // empty: keep the default
    QString packagePath;
    bool helpRequested = false;
};
