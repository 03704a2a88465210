/*
 * Opens, looks up and ends login sessions kept as rows in the database. open() hands out a random
 * token and stores its digest; find() and end() compute the same digest from the token a client
 * presents, so the token itself is never needed in the table. find() joins the user's row each
 * time, so the role and the active flag it goes by are the current ones, not those at login. All
 * times come from clock_ in milliseconds, while the settings are in seconds.
 */
#include "Sessions.h"

#include "Exception.h"
#include "Store.h"

#include <sodium.h>

#include <QCryptographicHash>
#include <algorithm>
#include <string>

namespace {

// The key of a session's row: 64 hex digits. open(), find() and end() must derive it in the same
// way, or no stored session would be found again.
std::string digestOf(const QByteArray& token) {
    return QCryptographicHash::hash(token, QCryptographicHash::Sha256).toHex().toStdString();
}

}  // namespace

Sessions::Opened Sessions::open(const QString& user) {
    if (sodium_init() < 0)
        throw Exception(QStringLiteral("Não foi possível iniciar a biblioteca de criptografia."));
    unsigned char random[32];
    randombytes_buf(random, sizeof random);
    Opened opened;
    // The 32 bytes become 43 characters of URL-safe base64, with no "=" at the end. The digest is
    // taken over this text, not over the raw bytes.
    opened.token = QByteArray(reinterpret_cast<const char*>(random), sizeof random)
                       .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    sodium_memzero(random, sizeof random);
    const qint64 start = clock_();
    // Widened to qint64 before multiplying, so a large number of seconds does not overflow int.
    const qint64 idleMs = qint64(settings_.idleSeconds) * 1000;
    const qint64 maxMs = qint64(settings_.maxSeconds) * 1000;
    const std::string digest = digestOf(opened.token);
    const std::string name = user.toStdString();
    const std::string at = std::to_string(start);
    const std::string idleLimit = std::to_string(start - idleMs);
    const std::string maxLimit = std::to_string(start - maxMs);
    // The order matters: expired rows go first, then the new row is inserted, then the user's
    // surplus is cut. With maxPerUser 10 the inner SELECT keeps the 9 newest other sessions, which
    // makes 10 with the new one. A setting of 0 or less counts as 1, so the LIMIT is 0 and only
    // the new session stays.
    store_.write([&] {
        // Expired sessions of anyone go here, so the table holds only live ones and a few.
        store_.execute(
            QStringLiteral("DELETE FROM SESSAOUSUARIO WHERE DTULTIMOUSO < ? OR DTINICIO < ?"),
            {idleLimit, maxLimit});
        store_.execute(QStringLiteral("INSERT INTO SESSAOUSUARIO (DSHASHTOKEN, NMUSUARIO, "
                                      "DTINICIO, DTULTIMOUSO) VALUES (?, ?, ?, ?)"),
                       {digest, name, at, at});
        // The user's sessions past the cap, oldest first, the new one always kept.
        store_.execute(QStringLiteral("DELETE FROM SESSAOUSUARIO WHERE NMUSUARIO = ? AND "
                                      "DSHASHTOKEN <> ? AND DSHASHTOKEN NOT IN (SELECT DSHASHTOKEN "
                                      "FROM SESSAOUSUARIO WHERE NMUSUARIO = ? AND DSHASHTOKEN <> ? "
                                      "ORDER BY DTINICIO DESC, DSHASHTOKEN LIMIT %1)")
                           .arg(std::max(settings_.maxPerUser, 1) - 1),
                       {name, digest, name, digest});
        return true;
    });
    // Whichever limit comes first: with the default settings that is 30 minutes after start, not
    // 12 hours.
    opened.expires = QDateTime::fromMSecsSinceEpoch(start + std::min(idleMs, maxMs), Qt::UTC);
    return opened;
}

std::optional<Principal> Sessions::find(const QByteArray& token) {
    const std::string digest = digestOf(token);
    bool found = false;
    Principal principal;
    principal.kind = Principal::Kind::User;
    qint64 start = 0, lastUse = 0;
    std::optional<Role> role;
    store_.select(QStringLiteral("SELECT s.NMUSUARIO, s.DTINICIO, s.DTULTIMOUSO, u.IDPAPEL FROM "
                                 "SESSAOUSUARIO s JOIN USUARIO u ON u.NMUSUARIO = s.NMUSUARIO "
                                 "WHERE s.DSHASHTOKEN = ? AND u.IDATIVO = 'S'"),
                  {digest}, [&](const SqlRow& row) {
                      found = true;
                      // Copied into QStrings inside the callback, so nothing depends on the row's
                      // data after it returns.
                      const std::string_view user = row.value(0).value_or(std::string_view());
                      principal.user = QString::fromUtf8(user.data(), qsizetype(user.size()));
                      start = row.number(1);
                      lastUse = row.number(2);
                      const std::string_view r = row.value(3).value_or(std::string_view());
                      role = Roles::parse(QString::fromUtf8(r.data(), qsizetype(r.size())));
                  });
    if (!found)
        return std::nullopt;
    const qint64 t = clock_();
    // Reaching a limit already ends the session: with 30 minutes idle, 1,799,999 ms since the last
    // use is still live and 1,800,000 ms is not. A stored role that Roles::parse() does not know
    // ends it as well.
    if (!role || t - lastUse >= qint64(settings_.idleSeconds) * 1000 ||
        t - start >= qint64(settings_.maxSeconds) * 1000) {
        remove(digest);
        return std::nullopt;
    }
    // Principal starts out as Manutencao, so the stored role has to replace that default before
    // the caller sees it.
    principal.role = *role;
    // Every call's time is written: a last use written only now and then made a session end
    // up to that interval before its idle time after the last call had passed. The condition
    // keeps a later time that another call wrote meanwhile.
    if (t > lastUse) {
        const std::string at = std::to_string(t);
        store_.write(
            [&] {
                store_.execute(QStringLiteral("UPDATE SESSAOUSUARIO SET DTULTIMOUSO = ? WHERE "
                                              "DSHASHTOKEN = ? AND DTULTIMOUSO < ?"),
                               {at, digest, at});
                return true;
            },
            true);
    }
    return principal;
}

void Sessions::remove(const std::string& digest) {
    store_.write(
        [&] {
            store_.execute(QStringLiteral("DELETE FROM SESSAOUSUARIO WHERE DSHASHTOKEN = ?"),
                           {digest});
            return true;
        },
        true);
}

// A token with no session matches no row, so ending a session twice does no harm.
void Sessions::end(const QByteArray& token) {
    remove(digestOf(token));
}
