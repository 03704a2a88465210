/*
 * Turns the text of a database address into an engine plus either a SQLite path or a list of
 * PostgreSQL parameters, and derives from that list what Qt's driver and messages need. parse()
 * picks the engine by the shape of the text and hands the PostgreSQL forms to libpq. The
 * PostgreSQL accessors look their keyword up in the list at each call and nothing is cached, so
 * withDatabase() can alter a copy's list and the rest follows.
 */
#include "DatabaseUrl.h"

#include "Exception.h"

#include <libpq-fe.h>

#include <QRegularExpression>
#include <QStringList>

namespace {

[[noreturn]] void invalid(const QString& why) {
    throw Exception(
        QStringLiteral("Endereço de banco de dados inválido: %1 "
                       "(use sqlite:ARQUIVO ou postgresql://usuario@servidor:porta/banco).")
            .arg(why));
}

bool isPostgresUri(const QString& text) {
    return text.startsWith(u"postgresql://") || text.startsWith(u"postgres://");
}

// libpq's keyword=value form begins with a keyword and "=" (a SQLite file of such a name is
// given as sqlite:NAME).
bool isKeywordForm(const QString& text) {
    // The keyword must be letters and underscores from the very start, so "host = db1" matches
    // while "sqlite:a=b" does not.
    static const QRegularExpression keyword(QStringLiteral("^[A-Za-z_]+\\s*="));
    return keyword.match(text).hasMatch();
}

// libpq's message about an address it refuses, without the password the address may hold.
QString withoutPassword(QString message, const QString& address) {
    static const QRegularExpression inUri(QStringLiteral("^postgres(?:ql)?://[^@/]*?:([^@/]*)@"));
    // The value is either quoted, with backslash escapes inside, or runs to the next blank:
    // password='a b' captures 'a b' with its quotes.
    static const QRegularExpression inKeywords(
        QStringLiteral("password\\s*=\\s*('(?:[^'\\\\]|\\\\.)*'|\\S+)"));
    for (const QRegularExpression* form : {&inUri, &inKeywords}) {
        const QString secret = form->match(address).captured(1);
        // The capture is empty when the form does not match; replacing an empty text would put ***
        // between the message's characters.
        if (!secret.isEmpty())
            message.replace(secret, QStringLiteral("***"));
    }
    return message;
}

// The parameters that Qt's driver takes through its own setters rather than as options.
bool hasItsOwnSetter(const std::string& keyword) {
    // A keyword listed here is left out of connectOptions() and may hold a ';', so the caller has
    // to hand it to the driver separately.
    return keyword == "host" || keyword == "dbname" || keyword == "user" || keyword == "password";
}

}  // namespace

DatabaseUrl DatabaseUrl::parse(const QString& address) {
    const QString text = address.trimmed();
    DatabaseUrl url;
    if (text.isEmpty())
        invalid(QStringLiteral("nenhum endereço informado"));
    if (!isPostgresUri(text) && !isKeywordForm(text)) {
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

    char* error = nullptr;
    PQconninfoOption* options = PQconninfoParse(text.toUtf8().constData(), &error);
    if (!options) {
        // why holds its own copy of the message, so libpq's buffer can be freed before invalid()
        // throws.
        const QString why = error ? QString::fromUtf8(error).trimmed()
                                  : QStringLiteral("endereço PostgreSQL malformado");
        PQfreemem(error);
        invalid(withoutPassword(why, text));
    }
    url.engine_ = Engine::Postgres;
    // The array ends at a null keyword, and val is null for options the address does not give.
    // Empty values are dropped too, so "host=" counts as no host.
    for (const PQconninfoOption* o = options; o->keyword; ++o)
        if (o->val && *o->val)
            url.parameters_.emplace_back(o->keyword, o->val);
    // The strings are copied by now, and freeing here keeps a throw from the check below from
    // leaking the array.
    PQconninfoFree(options);
    // Qt's driver turns every ';' of its options into a blank, so such a value would not reach
    // the database as written.
    for (const auto& [keyword, value] : url.parameters_)
        if (!hasItsOwnSetter(keyword) && value.find(';') != std::string::npos)
            invalid(QStringLiteral("a opção de conexão \"%1\" não pode conter \";\"")
                        .arg(QString::fromStdString(keyword)));
    return url;
}

QString DatabaseUrl::parameter(const std::string& keyword) const {
    for (const auto& [key, value] : parameters_)
        if (key == keyword)
            return QString::fromStdString(value);
    return {};
}

int DatabaseUrl::port() const {
    bool single = false;
    // "5432" converts, while an empty text or a list such as "5432,5433" fails and gives -1.
    const int port = parameter("port").toInt(&single);
    return single ? port : -1;
}

QString DatabaseUrl::connectOptions() const {
    QStringList options;
    for (const auto& [keyword, value] : parameters_) {
        // The port is left out just when port() can deliver it; a list of ports stays here for
        // libpq to pair with the hosts.
        if (hasItsOwnSetter(keyword) || (keyword == "port" && port() >= 0))
            continue;
        QString quoted = QString::fromStdString(value);
        // Backslashes are doubled first; the other way round, the one added before a quote would
        // be doubled too and the quote would end the value. it's becomes 'it\'s'.
        quoted.replace(u'\\', QStringLiteral("\\\\")).replace(u'\'', QStringLiteral("\\'"));
        options << QString::fromStdString(keyword) + QStringLiteral("='") + quoted + u'\'';
    }
    return options.join(u';');
}

QString DatabaseUrl::redacted() const {
    if (engine_ == Engine::Sqlite)
        return QStringLiteral("sqlite:") + path_;
    // Built from chosen parameters, not by cutting the text, so an option not named here, such as
    // sslmode, does not show.
    QString s = QStringLiteral("postgresql://");
    if (!user().isEmpty())
        s += user() + (password().isEmpty() ? QStringLiteral("@") : QStringLiteral(":***@"));
    const QStringList hosts = host().split(u',', Qt::SkipEmptyParts);
    const QStringList ports = parameter("port").split(u',', Qt::SkipEmptyParts);
    const bool socket = hosts.size() == 1 && hosts.front().startsWith(u'/');
    QStringList query;
    if (socket) {
        if (ports.size() == 1)
            s += u':' + ports.front();
        // A directory cannot stand before the path, so it goes into the query: port 5433 and host
        // /tmp give ":5433/db?host=/tmp".
        query << QStringLiteral("host=") + hosts.front();
    } else {
        QStringList shown;
        for (qsizetype i = 0; i < hosts.size(); ++i) {
            // Equal counts pair by position and one port serves every host: "a,b" with "1,2" gives
            // a:1,b:2, with "1" gives a:1,b:1. Other counts show the hosts alone.
            const QString port = ports.size() == hosts.size() ? ports[i]
                                 : ports.size() == 1          ? ports.front()
                                                              : QString();
            shown << (port.isEmpty() ? hosts[i] : hosts[i] + u':' + port);
        }
        s += shown.join(u',');
    }
    s += u'/' + database();
    for (const char* keyword : {"service", "target_session_attrs"})
        if (const QString value = parameter(keyword); !value.isEmpty())
            query << QString::fromLatin1(keyword) + u'=' + value;
    if (!query.isEmpty())
        s += u'?' + query.join(u'&');
    return s;
}

DatabaseUrl DatabaseUrl::withDatabase(const QString& database) const {
    DatabaseUrl copy = *this;
    for (auto& [keyword, value] : copy.parameters_)
        if (keyword == "dbname") {
            value = database.toStdString();
            return copy;
        }
    copy.parameters_.emplace_back("dbname", database.toStdString());
    return copy;
}
