// csosn-host as the clerk starts it, against databases it cannot use: it says why (on standard
// error here, where there is no display for a box) and ends with a non-zero status instead of
// opening screens that cannot work.
#include <gtest/gtest.h>
#include <QFile>
#include <QTemporaryDir>

#include "LoopbackSocket.h"
#include "ProgramRun.h"

namespace {

// A loopback port where nothing listens.
int closedPort() {
    // Bound without listening for the test's life: refused, and no other test's server takes it.
    static const int fd = bindLoopback();
    return boundPort(fd);
}

TEST(HostStartup, ADatabaseThatCannotBeUsedEndsTheHostWithItsReason) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString missing = dir.filePath(QStringLiteral("ausente.db"));
    const QString text = dir.filePath(QStringLiteral("texto.db"));
    {
        QFile file(text);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(4096, 'x'));
    }
    struct Case {
        const char* name;
        QString database;
        QStringList says;
    };
    const Case cases[] = {
        {"missing file",
         QStringLiteral("sqlite:") + missing,
         {QStringLiteral("Banco de dados não encontrado: ") + missing,
          QStringLiteral("csosn-server --db sqlite:%1 --init-demo").arg(missing)}},
        {"not a database",
         QStringLiteral("sqlite:") + text,
         {QStringLiteral("Não foi possível abrir o banco de dados sqlite:") + text,
          QStringLiteral("Detalhe: ")}},
        {"unreachable PostgreSQL",
         QStringLiteral("postgresql://csosn@127.0.0.1:%1/csosn").arg(closedPort()),
         {QStringLiteral("Não foi possível abrir o banco de dados postgresql://"),
          QStringLiteral("Detalhe: ")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ProgramRun host =
            runProgram(QStringLiteral(CSOSN_HOST_BIN), {QStringLiteral("--db"), c.database}, 30000);
        EXPECT_EQ(host.exitCode, 2) << host.err.toStdString();
        for (const QString& part : c.says)
            EXPECT_TRUE(host.err.contains(part)) << host.err.toStdString();
    }
}

}  // namespace
