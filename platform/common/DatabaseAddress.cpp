/*
 * Turns one address text into the engine and the file path or server fields a connection needs,
 * and turns those fields back into a text without the password. parse chooses the engine by
 * prefix, fills a default-constructed result and throws Exception when the file path or the
 * database name comes out empty. displayText rebuilds the address from the fields, and parse uses
 * it for one of its own error messages.
 */
#include "DatabaseAddress.h"

#include "Exception.h"

#include <QUrl>
#include <QUrlQuery>

DatabaseAddress DatabaseAddress::parse(const QString& address) {
    const QString text = address.trimmed();
    DatabaseAddress result;
    if (text.isEmpty())
        throw Exception(QStringLiteral("Endereço do banco de dados não informado."));

    if (text.startsWith(QLatin1String("postgresql://")) ||
        text.startsWith(QLatin1String("postgres://"))) {
        const QUrl url(text, QUrl::StrictMode);
        if (!url.isValid())
            throw Exception(QStringLiteral("Endereço PostgreSQL inválido: %1")
                                .arg(url.toString(QUrl::RemovePassword)));
        result.engine_ = Engine::PostgreSQL;
        result.host_ = url.host();
        // An address without a port keeps -1, which displayText leaves out.
        result.port_ = url.port(-1);
        result.userName_ = url.userName();
        result.password_ = url.password();
        result.databaseName_ = url.path().mid(1);  // without the leading '/'
        QStringList options;
        // FullyDecoded turns %3B back into ';' before the check below sees it, so an encoded
        // separator is refused too.
        const auto items = QUrlQuery(url).queryItems(QUrl::FullyDecoded);
        for (const auto& [key, value] : items) {
            // Each option goes to libpq as key=value; a ';' would split it into two.
            if (key.contains(QLatin1Char(';')) || value.contains(QLatin1Char(';')) ||
                key.contains(QLatin1Char('=')))
                throw Exception(
                    QStringLiteral("Opção inválida no endereço PostgreSQL: %1").arg(key));
            if (key == QLatin1String("host") && result.host_.isEmpty())
                result.host_ = value;  // a socket directory: postgresql:///db?host=/run/pg
            else
                options << key + QLatin1Char('=') + value;
        }
        result.connectOptions_ = options.join(QLatin1Char(';'));
        if (result.databaseName_.isEmpty())
            throw Exception(QStringLiteral("Endereço PostgreSQL sem o nome do banco de dados: %1")
                                .arg(result.displayText()));
        return result;
    }

    result.engine_ = Engine::SQLite;
    if (text.startsWith(QLatin1String("sqlite:"))) {
        result.path_ = text.mid(7);
        if (result.path_.startsWith(QLatin1String("//")))  // sqlite:///abs/path
            result.path_ = result.path_.mid(2);
    } else if (text.contains(QLatin1String("://"))) {
        throw Exception(QStringLiteral("Tipo de banco de dados não suportado: %1")
                            .arg(QUrl(text).toString(QUrl::RemovePassword)));
    } else {
        result.path_ = text;
    }
    if (result.path_.isEmpty())
        throw Exception(QStringLiteral("Caminho do banco de dados SQLite não informado."));
    return result;
}

QString DatabaseAddress::displayText() const {
    if (engine_ == Engine::SQLite)
        return QStringLiteral("sqlite:") + path_;
    QString text = QStringLiteral("postgresql://");
    if (!userName_.isEmpty())
        text += userName_ + QLatin1Char('@');
    // The slashes of a socket directory would read as the URL's path, so it goes into the query at
    // the end, a form parse accepts.
    if (!host_.startsWith(QLatin1Char('/')))
        text += host_;
    if (port_ >= 0)
        text += QLatin1Char(':') + QString::number(port_);
    text += QLatin1Char('/') + databaseName_;
    if (host_.startsWith(QLatin1Char('/')))
        text += QStringLiteral("?host=") + host_;
    return text;
}
