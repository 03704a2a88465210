/*
 * Turns an address text into its parts and back into a printable form. Parsing first separates
 * SQLite from PostgreSQL by prefix; a text with no scheme is taken as a file path. A PostgreSQL
 * address goes through QUrl, then its query options are checked and joined for the driver. Each
 * refusal ends in one exception that states the accepted forms.
 */
#include "DatabaseUrl.h"

#include "Exception.h"

#include <QUrl>
#include <QUrlQuery>

namespace {

[[noreturn]] void invalid(const QString& why) {
    // The message gives the reason but not the address, which may contain a password.
    throw Exception(
        QStringLiteral("Endereço de banco de dados inválido: %1 "
                       "(use sqlite:ARQUIVO ou postgresql://usuario@servidor:porta/banco).")
            .arg(why));
}

}  // namespace

DatabaseUrl DatabaseUrl::parse(const QString& address) {
    const QString text = address.trimmed();
    DatabaseUrl url;
    if (text.isEmpty())
        invalid(QStringLiteral("nenhum endereço informado"));
    if (!text.startsWith(u"postgresql://") && !text.startsWith(u"postgres://")) {
        if (text.startsWith(u"sqlite:")) {
            url.path_ = text.mid(7);
            if (url.path_.startsWith(u"//"))  // sqlite:///abs/path
                url.path_ = url.path_.mid(2);
        } else if (text.contains(u"://")) {
            invalid(QStringLiteral("esquema desconhecido"));
        } else {
            url.path_ = text;
        }
        if (url.path_.isEmpty())
            invalid(QStringLiteral("falta o caminho do arquivo SQLite"));
        return url;
    }

    const QUrl parsed(text, QUrl::StrictMode);
    if (!parsed.isValid())
        invalid(QStringLiteral("endereço PostgreSQL malformado"));
    url.engine_ = Engine::Postgres;
    url.user_ = parsed.userName(QUrl::FullyDecoded);
    url.password_ = parsed.password(QUrl::FullyDecoded);
    url.host_ = parsed.host(QUrl::FullyDecoded);
    url.port_ = parsed.port(5432);
    // The URL path starts with a slash: /banco becomes banco.
    url.database_ = parsed.path(QUrl::FullyDecoded).mid(1);
    QStringList options;
    for (const auto& [key, value] : QUrlQuery(parsed).queryItems(QUrl::FullyDecoded)) {
        // Keys and values become part of libpq's connection string: only plain words pass.
        static const QString allowed = QStringLiteral("abcdefghijklmnopqrstuvwxyz_");
        for (QChar c : key)
            if (!allowed.contains(c))
                invalid(QStringLiteral("opção de conexão \"%1\" inválida").arg(key));
        // A semicolon would split one value into two options once the list is joined below.
        if (value.contains(u';') || value.contains(u' ') || value.contains(u'\''))
            invalid(QStringLiteral("valor inválido na opção de conexão \"%1\"").arg(key));
        // Checked only after the loop, the host may come from the query; if the address already
        // names a server, a host option goes to the driver's list instead.
        if (key == u"host" && url.host_.isEmpty())
            url.host_ = value;  // a socket directory: postgresql:///db?host=/run/postgresql
        else
            options << key + u'=' + value;
    }
    url.options_ = options.join(u';');
    if (url.host_.isEmpty())
        invalid(QStringLiteral("falta o servidor PostgreSQL"));
    // A slash left in the name means the path had more than one segment, as in /a/b.
    if (url.database_.isEmpty() || url.database_.contains(u'/'))
        invalid(QStringLiteral("falta o nome do banco PostgreSQL"));
    return url;
}

QString DatabaseUrl::redacted() const {
    if (engine_ == Engine::Sqlite)
        return QStringLiteral("sqlite:") + path_;
    QString s = QStringLiteral("postgresql://");
    if (!user_.isEmpty())
        s += user_ + (password_.isEmpty() ? QStringLiteral("@") : QStringLiteral(":***@"));
    const bool socket = host_.startsWith(u'/');
    if (!socket)
        s += host_;
    s += u':' + QString::number(port_) + u'/' + database_;
    if (socket)
        s += QStringLiteral("?host=") + host_;
    return s;
}

DatabaseUrl DatabaseUrl::withDatabase(const QString& database) const {
    // The copy keeps user, password, host, port and options.
    DatabaseUrl copy = *this;
    copy.database_ = database;
    return copy;
}
