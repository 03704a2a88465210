/*
 * Runs a parameterised SQL query over a named Qt connection and loads the whole result into the
 * inherited record set, whose write check then raises. SetSQL scans the text for placeholders and
 * keeps one parameter per distinct name; callers fill these through ParamByName before Open. Open
 * scans the text again with the same function, so both agree on what a placeholder is, binds the
 * values in order of appearance and hands the rows over as one packet.
 */
#include "TSqlQuery.h"

#include "Exception.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>

namespace {

// Letters are Unicode letters, so an accented name such as :SITUAÇÃO is read whole.
bool isNameChar(QChar c) {
    return c.isLetterOrNumber() || c == QLatin1Char('_');
}

// A named placeholder found in the SQL text, or a comment (name empty).
struct Placeholder {
    qsizetype start;
    qsizetype length;  // ':' included
    QString name;
    bool isComment() const { return name.isEmpty(); }
};

// Finds :NAME placeholders outside quoted strings, quoted identifiers and comments; "::" (a
// PostgreSQL cast) is not a placeholder.
std::vector<Placeholder> scanPlaceholders(const QString& sql) {
    std::vector<Placeholder> found;
    const qsizetype n = sql.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = sql[i];
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            // '' inside a string closes and reopens it, which this loop handles by itself.
            const qsizetype end = sql.indexOf(c, i + 1);
            // An unclosed quote swallows the rest of the text: i becomes n and the loop ends.
            i = end < 0 ? n : end;
        } else if (c == QLatin1Char('-') && i + 1 < n && sql[i + 1] == QLatin1Char('-')) {
            qsizetype end = sql.indexOf(QLatin1Char('\n'), i);
            end = end < 0 ? n : end;
            found.push_back(Placeholder{i, end - i, {}});
            i = end;
        } else if (c == QLatin1Char('/') && i + 1 < n && sql[i + 1] == QLatin1Char('*')) {
            qsizetype end = sql.indexOf(QLatin1String("*/"), i + 2);
            end = end < 0 ? n : end + 2;
            found.push_back(Placeholder{i, end - i, {}});
            i = end - 1;
        } else if (c == QLatin1Char(':')) {
            if (i + 1 < n && sql[i + 1] == QLatin1Char(':')) {
                ++i;
                continue;
            }
            qsizetype j = i + 1;
            while (j < n && isNameChar(sql[j])) ++j;
            // A colon right after a name character starts no placeholder, so 10:30 stays as
            // written. For "a=:ID", i is 2 and j is 5, giving start 2, length 3 and name ID.
            if (j > i + 1 && !(i > 0 && isNameChar(sql[i - 1])))
                found.push_back(Placeholder{i, j - i, sql.mid(i + 1, j - i - 1)});
            i = j - 1;
        }
    }
    return found;
}

}  // namespace

TSqlQuery::TSqlQuery(QString name) : TClientDataSet(std::move(name)) {}

TSqlQuery::~TSqlQuery() = default;

void TSqlQuery::SetSQL(const QStringList& lines) {
    sql_ = lines;
    // Parameters are rebuilt from the text; one that keeps its name keeps its value.
    std::vector<std::unique_ptr<TParam>> params;
    for (const Placeholder& p : scanPlaceholders(SQLText())) {
        if (p.isComment())
            continue;
        const bool known = std::any_of(params.begin(), params.end(), [&](const auto& x) {
            return x->Name().compare(p.name, Qt::CaseInsensitive) == 0;
        });
        if (known)
            continue;
        // Entries already moved out are null, hence the test on x. Moving the pointer keeps
        // references from ParamByName valid for names that survive; the other parameters are
        // destroyed when params_ is replaced.
        auto old = std::find_if(params_.begin(), params_.end(), [&](const auto& x) {
            return x && x->Name().compare(p.name, Qt::CaseInsensitive) == 0;
        });
        if (old != params_.end())
            params.push_back(std::move(*old));
        else
            params.push_back(std::make_unique<TParam>(p.name));
    }
    params_ = std::move(params);
}

TParam& TSqlQuery::ParamByName(const QString& name) const {
    for (const auto& p : params_)
        if (p->Name().compare(name, Qt::CaseInsensitive) == 0)
            return *p;
    throw Exception(QStringLiteral("%1: parâmetro \"%2\" não encontrado.")
                        .arg(Name().isEmpty() ? QStringLiteral("Consulta") : Name(), name));
}

void TSqlQuery::Open() {
    const QString title = Name().isEmpty() ? QStringLiteral("Consulta") : Name();
    if (!QSqlDatabase::contains(connectionName_))
        throw Exception(QStringLiteral("%1: a conexão \"%2\" com o banco de dados não existe.")
                            .arg(title, connectionName_));
    // database() itself tries to open a closed connection, so one still closed here failed to open
    // and lastError tells why.
    QSqlDatabase db = QSqlDatabase::database(connectionName_);
    if (!db.isOpen())
        throw Exception(QStringLiteral("%1: o banco de dados não está aberto: %2")
                            .arg(title, db.lastError().text()));

    // Every placeholder becomes a positional '?', bound once per occurrence: the same name may
    // appear several times, and positional binding works alike on every driver. Comments are
    // dropped: Qt's own placeholder scan does not know them and would take a ':NAME' there.
    const QString text = SQLText();
    QString sql;
    sql.reserve(text.size());
    // For "a = :X or b = :X" the text becomes "a = ? or b = ?" and this list holds the same
    // parameter twice.
    std::vector<const TParam*> bound;
    qsizetype at = 0;
    for (const Placeholder& p : scanPlaceholders(text)) {
        sql += QStringView(text).mid(at, p.start - at);
        at = p.start + p.length;
        if (p.isComment()) {
            sql += QLatin1Char(' ');
            continue;
        }
        sql += QLatin1Char('?');
        bound.push_back(&ParamByName(p.name));
    }
    sql += QStringView(text).mid(at);

    QSqlQuery query(db);
    query.setForwardOnly(true);
    if (!query.prepare(sql))
        throw Exception(QStringLiteral("%1: %2").arg(title, query.lastError().text()));
    // A parameter without a value is bound as a null of string type, distinct from the empty text.
    for (const TParam* p : bound)
        query.addBindValue(p->IsNull() ? QVariant(QMetaType::fromType<QString>())
                                       : QVariant(p->AsString()));
    if (!query.exec())
        throw Exception(QStringLiteral("%1: %2").arg(title, query.lastError().text()));

    const QSqlRecord record = query.record();
    std::vector<PacketField> fields;
    for (int i = 0; i < record.count(); ++i) {
        const QSqlField f = record.field(i);
        fields.push_back(PacketField{f.name(), f.length() > 0 ? int(f.length()) : 20});
    }
    if (fields.empty())
        throw Exception(QStringLiteral("%1: a consulta não devolveu colunas.").arg(title));
    DataPacket packet(std::move(fields));
    const int columns = record.count();
    while (query.next()) {
        const size_t r = packet.appendRow();
        for (int i = 0; i < columns; ++i) {
            const QVariant v = query.value(i);
            // A NULL column is left unwritten while an empty text is written, so the two are not
            // merged here.
            if (!v.isNull())
                packet.setValue(r, i, v.toString());
        }
    }
    // next() returns false both at the end and on a fetch error; without this test a partial
    // result would load as a complete one.
    if (query.lastError().isValid())
        throw Exception(QStringLiteral("%1: %2").arg(title, query.lastError().text()));
    // Loading comes last, so an exception raised earlier in Open leaves the previously loaded
    // records in place.
    SetData(std::move(packet));
}

void TSqlQuery::checkWritable() const {
    throw Exception(QStringLiteral("%1: a consulta é somente leitura.")
                        .arg(Name().isEmpty() ? QStringLiteral("Consulta") : Name()));
}
