#include "ProcessCpu.h"

#include <sys/resource.h>
#include <unistd.h>

#include <QFile>
#include <QList>
#include <cstdio>
#include <cstdlib>

double ownCpuMs() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

double processCpuMs(pid_t pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read /proc/%d/stat\n", int(pid));
        std::exit(1);
    }
    const QByteArray text = stat.readAll();
    // The fields after the command's name, which ends with the last ')': utime and stime are
    // the 14th and 15th fields of the line, the 12th and 13th after the name.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13) {
        std::fprintf(stderr, "unexpected /proc/%d/stat\n", int(pid));
        std::exit(1);
    }
    return (fields[11].toDouble() + fields[12].toDouble()) * clockTickMs();
}

double clockTickMs() {
    return 1000.0 / double(sysconf(_SC_CLK_TCK));
}
