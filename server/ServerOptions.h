#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstddef>

// The command line of csosn-server:
//   csosn-server --db sqlite:PATH | postgresql://user[:password]@host:port/db
//                [--listen HOST:PORT] [--token TOKEN] [--cert FILE --key FILE]
//                [--max-body BYTES] [--threads N] [--init-schema | --init-demo] [--quiet]
// The token may come from the environment (CSOSN_SERVER_TOKEN) instead of the command line,
// where other users of the machine could read it; the PostgreSQL password likewise from
// PGPASSWORD or ~/.pgpass, which libpq reads itself.
struct ServerOptions {
    enum class Mode { Serve, InitSchema, InitDemo, Help };

    Mode mode = Mode::Serve;
    QString database;
    QString host = QStringLiteral("127.0.0.1");
    int port = 8211;
    QByteArray token;
    QString certFile;
    QString keyFile;
    size_t maxBodyBytes = size_t(8) << 20;
    int threads = 0;
    bool quiet = false;  // no line per call

    // Raises Exception with a clear message on a bad command line.
    static ServerOptions parse(const QStringList& arguments, const QByteArray& environmentToken);
    static QString usage();
};
