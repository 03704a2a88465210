#pragma once

#include <QStringList>

class HostMainWindow;
class HostOptions;

// The host program from start to end: reads the command line, hands the configuration to the
// common library, opens the shared database, shows the main window, opens the screens asked
// for, runs the event loop, and at the end closes the screens before unloading their packages.
class HostProgram {
public:
    // The whole program; returns the process's exit code.
    static int run(int& argc, char** argv);

    // Applies the options to the common library and opens the database. A database that cannot
    // be opened raises, as does a bad token file or a login that can write: the host then ends
    // with its message (on standard error, and in an error box where there is a display).
    static void configure(const HostOptions& options);
    // When the application server asks for a login, the login dialog, before any screen opens.
    static void logIn();
    // Opens the screens of --open; a failure is shown in an error box.
    static void openScreens(HostMainWindow& window, const QStringList& screens);
    // Closes the screens, runs the deferred deletions, unloads the packages.
    static void shutdown(HostMainWindow& window);
};
