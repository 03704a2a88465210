/*
 * Gets a password as raw bytes, either from the first line of a file or from the controlling
 * terminal. fromTerminal() opens the terminal, lets ask() prompt and read once or twice, and
 * compares the two entries; fromFile() has the file's permissions checked before it opens it. Both
 * drop the line ending, so a file saved with CRLF gives the same bytes as typed input. The buffer
 * they return is the caller's to wipe.
 */
#include "PasswordInput.h"

#include "Exception.h"
#include "PasswordHash.h"
#include "SecretFile.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>
#include <QFile>
#include <cstdio>

namespace PasswordInput {

namespace {

// Reads one byte at a time, so nothing after the line break is taken from fd. End of input or a
// read error ends the line too, which may then be empty.
QByteArray readLine(int fd) {
    QByteArray line;
    char c = 0;
    while (::read(fd, &c, 1) == 1 && c != '\n') line.append(c);
    if (line.endsWith('\r'))
        line.chop(1);
    return line;
}

QByteArray ask(int tty, const QString& prompt) {
    const QByteArray text = prompt.toUtf8();
    if (::write(tty, text.constData(), size_t(text.size())) < 0)
        throw Exception(QStringLiteral("Não foi possível escrever no terminal."));
    termios saved{};
    const bool isTerminal = tcgetattr(tty, &saved) == 0;
    if (isTerminal) {
        termios quiet = saved;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        // TCSAFLUSH also discards keys typed before echo went off, so they do not end up in the
        // password.
        tcsetattr(tty, TCSAFLUSH, &quiet);
    }
    QByteArray answer = readLine(tty);
    if (isTerminal)
        tcsetattr(tty, TCSAFLUSH, &saved);
    // With echo off the Enter key does not move the cursor, so the line break is written here.
    if (::write(tty, "\n", 1) < 0) {
        // The answer was read; a lost line break changes nothing.
    }
    return answer;
}

}  // namespace

QByteArray fromFile(const QString& path) {
    const QString warning = SecretFile::check(path, QStringLiteral("de senha"));
    if (!warning.isEmpty())
        std::fprintf(stderr, "%s\n", warning.toUtf8().constData());
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw Exception(QStringLiteral("Não foi possível ler o arquivo de senha %1.").arg(path));
    QByteArray content = file.read(4096);
    // For "abc\r\ndef" end is 4, left(4) gives "abc\r" and the chop below leaves "abc".
    const qsizetype end = content.indexOf('\n');
    QByteArray line = content.left(end >= 0 ? end : content.size());
    PasswordHash::wipe(content);
    if (line.endsWith('\r'))
        line.chop(1);
    return line;
}

QByteArray fromTerminal(const QString& prompt, bool confirm) {
    const int tty = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (tty < 0)
        throw Exception(
            QStringLiteral("Não há terminal para digitar a senha: use --password-file ARQUIVO."));
    try {
        QByteArray first = ask(tty, prompt);
        if (confirm) {
            QByteArray second = ask(tty, QStringLiteral("Repita a senha: "));
            const bool same = first == second;
            PasswordHash::wipe(second);
            if (!same) {
                PasswordHash::wipe(first);
                throw Exception(QStringLiteral("As senhas digitadas não conferem."));
            }
        }
        ::close(tty);
        return first;
    } catch (...) {
        ::close(tty);
        throw;
    }
}

}  // namespace PasswordInput
