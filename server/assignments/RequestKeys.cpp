#include "RequestKeys.h"

#include "SqlRow.h"
#include "Store.h"
#include "StoreError.h"

#include <QDateTime>
#include <atomic>
#include <chrono>

namespace RequestKeys {

namespace {

// UTC times as ISO text: they order as text on both engines.
std::string utc(const QDateTime& t) {
    return t.toUTC().toString(Qt::ISODateWithMs).toStdString();
}

std::string oldest() {
    return utc(QDateTime::currentDateTimeUtc().addSecs(-qint64(kKeepHours) * 3600));
}

}  // namespace

bool valid(const QString& key) {
    if (key.isEmpty() || key.size() > kMaxLength)
        return false;
    for (QChar c : key)
        if (!(c.isLetterOrNumber() && c.unicode() < 128) && c != u'-' && c != u'_' && c != u'.' &&
            c != u':')
            return false;
    return true;
}

std::optional<Stored> find(Store& store, const QString& key) {
    std::optional<Stored> found;
    store.select(QStringLiteral("SELECT NMUSUARIO, DSRESULTADO FROM REQUISICAO WHERE CDCHAVE = ? "
                                "AND DTGRAVACAO >= ?"),
                 {key.toStdString(), oldest()}, [&](const SqlRow& row) {
                     const auto user = row.value(0);
                     const auto result = row.value(1);
                     std::string wrapped = R"({"jsonrpc":"2.0","id":1,"result":)";
                     wrapped += result ? *result : std::string_view("null");
                     wrapped += '}';
                     found = Stored{user ? QString::fromUtf8(user->data(), qsizetype(user->size()))
                                         : QString(),
                                    PacketCodec::decodeRpcResponse(wrapped)};
                 });
    return found;
}

void keep(Store& store, const QString& key, const QString& user,
          const PacketCodec::ServerResult& outcome) {
    // One statement: a key past its time is replaced (the client may use it again), one still
    // kept is left as it is and changes nothing. On PostgreSQL a key that a transaction in
    // progress is keeping waits for it: its outcome, once committed, is this call's answer.
    const std::string keyText = key.toStdString();
    const int64_t kept = store.execute(
        QStringLiteral("INSERT INTO REQUISICAO (CDCHAVE, NMUSUARIO, DTGRAVACAO, DSRESULTADO) "
                       "VALUES (?, ?, ?, ?) ON CONFLICT (CDCHAVE) DO UPDATE SET NMUSUARIO = "
                       "excluded.NMUSUARIO, DTGRAVACAO = excluded.DTGRAVACAO, DSRESULTADO = "
                       "excluded.DSRESULTADO WHERE REQUISICAO.DTGRAVACAO < ?"),
        {keyText, user.toStdString(), utc(QDateTime::currentDateTimeUtc()),
         PacketCodec::encode(outcome), oldest()});
    if (kept == 0)
        throw Taken{};
}

KeptWithChange::KeptWithChange(const QString& key, const QString& user,
                               const PacketCodec::ServerResult& outcome)
    : key_(key.toStdString()),
      user_(user.toStdString()),
      when_(utc(QDateTime::currentDateTimeUtc())),
      outcome_(PacketCodec::encode(outcome)) {}

const QString& KeptWithChange::sql() {
    static const QString text = QStringLiteral(
        "k AS (INSERT INTO REQUISICAO (CDCHAVE, NMUSUARIO, DTGRAVACAO, DSRESULTADO) "
        "SELECT ?, ?, ?, ? FROM c LIMIT 1)");
    return text;
}

void KeptWithChange::appendArgs(std::vector<SqlArg>& args) const {
    args.insert(args.end(), {key_, user_, when_, outcome_});
}

void purgeOld(Store& store) {
    using Clock = std::chrono::steady_clock;
    static std::atomic<int64_t> next{0};
    const int64_t now = Clock::now().time_since_epoch().count();
    int64_t due = next.load();
    if (now < due ||
        !next.compare_exchange_strong(
            due,
            now + std::chrono::duration_cast<Clock::duration>(std::chrono::minutes(10)).count()))
        return;
    try {
        store.execute(QStringLiteral("DELETE FROM REQUISICAO WHERE DTGRAVACAO < ?"), {oldest()});
    } catch (const StoreError&) {
        // The next keyed write tries again; the outcomes kept stay valid meanwhile.
        next = 0;
    }
}

}  // namespace RequestKeys
