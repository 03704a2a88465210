#pragma once

#include <sys/types.h>
#include <QString>
#include <QStringList>
#include <utility>
#include <vector>

// A csosn-server process for a test: started with the given arguments (plus --listen
// 127.0.0.1:0 unless they name a listen address), ready once it printed its "listening" line.
// Its stderr goes to a file that log() reads. The destructor stops it with SIGTERM.
class ServerProcess {
public:
    using Environment = std::vector<std::pair<QString, QString>>;

    explicit ServerProcess(QStringList arguments, Environment environment = {});
    ~ServerProcess();
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    static QString binary();

    const QString& host() const { return host_; }
    int port() const { return port_; }
    pid_t pid() const { return pid_; }

    // SIGTERM, then waits; returns the exit status (-1 when killed by a signal).
    int stop();
    bool running();
    // What the server wrote on stderr so far.
    QString log() const;

private:
    pid_t pid_ = -1;
    QString host_;
    int port_ = 0;
    QString logPath_;
    int exitStatus_ = -1;
};
