/*
 * Turns the lines of a settings file into an argument list, in file order. Each line loses its
 * comment and outer spaces, is split at its first equals sign, and becomes an option with its
 * value; a flag becomes the option alone or nothing. The first bad line raises, so no partial list
 * is returned.
 */
#include "SettingsFile.h"

#include "Exception.h"

#include <QFile>

namespace SettingsFile {

QStringList arguments(const QString& path, const QSet<QString>& flags,
                      const QStringList& reserved) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        throw Exception(QStringLiteral("Não foi possível ler o arquivo de configuração %1: %2")
                            .arg(path, file.errorString()));
    QStringList result;
    int lineNumber = 0;
    while (!file.atEnd()) {
        // Counted before blank lines are skipped, so messages give the line's place in the file.
        ++lineNumber;
        QString line = QString::fromUtf8(file.readLine());
        const qsizetype hash = line.indexOf(u'#');
        if (hash >= 0)
            line.truncate(hash);
        line = line.trimmed();
        if (line.isEmpty())
            continue;
        const qsizetype equals = line.indexOf(u'=');
        // With no equals sign, or one in first place, the name stays empty and the line is refused
        // below.
        const QString name = equals > 0 ? line.left(equals).trimmed() : QString();
        QString value = equals > 0 ? line.mid(equals + 1).trimmed() : QString();
        // Quotes keep what trimming would drop (a mask's blank character is a space).
        if (value.size() >= 2 && value.front() == u'"' && value.back() == u'"')
            value = value.mid(1, value.size() - 2);
        // flags holds names with the dashes, reserved without them.
        const QString option = QStringLiteral("--") + name;
        if (name.isEmpty() || reserved.contains(name))
            throw Exception(
                QStringLiteral("%1, linha %2: esperado NOME = VALOR.").arg(path).arg(lineNumber));
        if (flags.contains(option)) {
            const QString v = value.toLower();
            if (v == u"yes" || v == u"sim" || v == u"true" || v == u"1")
                result << option;
            else if (!(v == u"no" || v == u"não" || v == u"false" || v == u"0"))
                throw Exception(QStringLiteral("%1, linha %2: %3 espera yes ou no.")
                                    .arg(path)
                                    .arg(lineNumber)
                                    .arg(name));
            continue;
        }
        // An empty value is still added, so the option keeps its pair.
        result << option << value;
    }
    return result;
}

}  // namespace SettingsFile
