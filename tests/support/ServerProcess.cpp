/*
 * Starts the server binary with fork and execve, its stdout on a pipe and its stderr in a log file
 * of its own. The constructor blocks until the first stdout line gives the host and port, or
 * throws with the log's text. After that, running() and stop() share pid_ and exitStatus_:
 * whichever reaps the child stores its status and sets pid_ to -1.
 */
#include "ServerProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>
#include <QDir>
#include <QFile>
#include <QUuid>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <stdexcept>
#include <string>

QString ServerProcess::binary() {
    return QStringLiteral(CSOSN_SERVER_BIN);
}

ServerProcess::ServerProcess(QStringList arguments, Environment environment) {
    if (!arguments.contains(QStringLiteral("--listen")))
        arguments << QStringLiteral("--listen") << QStringLiteral("127.0.0.1:0");
    // Tests stop their servers at once unless they test the drain itself.
    if (!arguments.contains(QStringLiteral("--drain-time")))
        arguments << QStringLiteral("--drain-time") << QStringLiteral("0");
    logPath_ = QDir::temp().filePath(
        QStringLiteral("csosn-server-test-%1.log").arg(QUuid::createUuid().toString(QUuid::Id128)));

    std::vector<std::string> args{binary().toStdString()};
    for (const QString& a : arguments) args.push_back(a.toStdString());
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    for (const auto& [name, value] : environment)
        env.push_back((name + u'=' + value).toStdString());

    int out[2];
    if (pipe(out) != 0)
        throw std::runtime_error("pipe");
    const std::string log = logPath_.toStdString();
    pid_ = fork();
    if (pid_ == 0) {
        dup2(out[1], STDOUT_FILENO);
        const int err = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (err >= 0)
            dup2(err, STDERR_FILENO);
        close(out[0]);
        std::vector<char*> argv, envp;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        execve(argv[0], argv.data(), envp.data());
        // Reached only when execve failed. _exit skips the exit handlers and stdio buffers copied
        // from the test program; the parent sees the pipe close and reports the failed start.
        _exit(127);
    }
    // The parent must drop its copy of the write end, or read would not report end of file when
    // the server dies early.
    close(out[1]);

    // Reads stdout until the "listening HOST:PORT" line; the server prints it once it accepts.
    std::string text;
    char buffer[256];
    // 600 rounds of at most 100 ms each, so a silent server is given up after about a minute.
    for (int waited = 0; waited < 600; ++waited) {
        pollfd p{out[0], POLLIN, 0};
        if (poll(&p, 1, 100) > 0) {
            const ssize_t n = read(out[0], buffer, sizeof buffer);
            if (n <= 0)
                break;
            text.append(buffer, size_t(n));
            if (const auto end = text.find('\n'); end != std::string::npos) {
                const QString line = QString::fromStdString(text.substr(0, end));
                if (line.startsWith(u"listening ")) {
                    const QString address = line.mid(10);
                    host_ = address.left(address.lastIndexOf(u':'));
                    port_ = address.mid(address.lastIndexOf(u':') + 1).toInt();
                }
                break;
            }
        }
    }
    close(out[0]);
    // port_ is still 0 after a timeout, an early exit or a first line of another form. The child
    // is stopped here because the destructor does not run when a constructor throws.
    if (port_ <= 0) {
        stop();
        throw std::runtime_error("csosn-server did not start:\n" + this->log().toStdString());
    }
}

ServerProcess::~ServerProcess() {
    stop();
    QFile::remove(logPath_);
}

bool ServerProcess::running() {
    if (pid_ <= 0)
        return false;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
        exitStatus_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        // The child is reaped now and its pid may be reused, so a later stop() must not signal it;
        // it returns the stored status instead.
        pid_ = -1;
        return false;
    }
    return true;
}

int ServerProcess::stop() {
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        int status = 0;
        while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        exitStatus_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        pid_ = -1;
    }
    return exitStatus_;
}

QString ServerProcess::log() const {
    QFile f(logPath_);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll());
}
