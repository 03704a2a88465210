/*
 * Manages the rows of USUARIO: adding users, changing their password, role or active flag, and
 * reading them back for listings and logins. The three setters go through update(), which makes
 * the change and deletes the user's sessions in one write. add() inserts the row and then tells
 * UsersWatch, whose cached "no users" answer would otherwise outlive the first user. Refusals
 * found inside a write are noted in local variables and raised only after the write has returned.
 */
#include "Users.h"

#include "Exception.h"
#include "PasswordHash.h"
#include "Store.h"
#include "UsersWatch.h"

#include <QDateTime>
#include <QRegularExpression>
#include <string>

namespace {

// Run by update() for each change, so a session opened under the old password or role does not go
// on.
const QString kEndSessions = QStringLiteral("DELETE FROM SESSAOUSUARIO WHERE NMUSUARIO = ?");

[[noreturn]] void unknown(const QString& name) {
    throw Exception(QStringLiteral("O usuário %1 não existe.").arg(name));
}

}  // namespace

bool Users::validName(const QString& name) {
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9._-]{1,40}$"));
    return pattern.match(name).hasMatch();
}

// The length is counted after decoding UTF-8, not in bytes: "senhaçã" takes 9 bytes but has 7
// characters and is refused.
void Users::checkPassword(const QByteArray& password) {
    if (QString::fromUtf8(password).size() < kMinimumPasswordLength)
        throw Exception(QStringLiteral("A senha deve ter pelo menos %1 caracteres.")
                            .arg(kMinimumPasswordLength));
}

void Users::add(const QString& name, const QByteArray& password, Role role) {
    if (!validName(name))
        throw Exception(
            QStringLiteral("Nome de usuário inválido: use de 1 a 40 letras, dígitos, "
                           "\".\", \"_\" ou \"-\"."));
    checkPassword(password);
    // Hashed before the write starts, because Argon2id is slow by design and would otherwise hold
    // the write open meanwhile.
    const std::string hash = PasswordHash::hash(password).toStdString();
    const std::string user = name.toStdString();
    const std::string roleName = Roles::name(role).toStdString();
    const std::string created =
        QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs).toStdString();
    bool exists = false;
    bool first = false;
    // The check for the name and the insert share one write. One query answers both questions:
    // with three users, one of them of this name, all is 3 and found is 1. On an empty table SUM
    // gives NULL, which COALESCE turns into 0, so first becomes true.
    store_.write([&] {
        long long found = 0, all = 0;
        store_.select(QStringLiteral("SELECT COUNT(*), COALESCE(SUM(CASE WHEN NMUSUARIO = ? THEN 1 "
                                     "ELSE 0 END), 0) FROM USUARIO"),
                      {user}, [&](const SqlRow& row) {
                          all = row.number(0);
                          found = row.number(1);
                      });
        exists = found > 0;
        first = all == 0;
        if (exists)
            return false;
        store_.execute(QStringLiteral("INSERT INTO USUARIO (NMUSUARIO, DSHASHSENHA, IDPAPEL, "
                                      "IDATIVO, DTCRIACAO) VALUES (?, ?, ?, 'S', ?)"),
                       {user, hash, roleName, created});
        return true;
    });
    // Raised here rather than in the lambda, which only reports through its result that nothing
    // was inserted.
    if (exists)
        throw Exception(QStringLiteral("O usuário %1 já existe.").arg(name));
    // Must follow the write: a watch that forgot earlier could ask the database before the user
    // was there and settle on "no users" again.
    UsersWatch::userAdded();
    // The servers that found no users learn of the first one from the database's notice,
    // which reaches them a moment after the commit: the command returns once that moment has
    // passed, so that the next call made after it is asked to log in.
    if (first && !store_.isSqlite())
        UsersWatch::waitForDelivery();
}

// sql must take the new value as its first parameter and the user's name as its second, since they
// are bound in that order.
void Users::update(const QString& name, const QString& sql, const QString& value) {
    const std::string user = name.toStdString();
    const std::string v = value.toStdString();
    int64_t affected = 0;
    store_.write([&] {
        affected = store_.execute(sql, {v, user});
        store_.execute(kEndSessions, {user});
        return affected > 0;
    });
    // No row matched the name; the lambda has then returned false and the caller gets an
    // exception.
    if (affected == 0)
        unknown(name);
}

// The password is checked before hashing, so one that is too short costs no Argon2id run.
void Users::setPassword(const QString& name, const QByteArray& password) {
    checkPassword(password);
    update(name, QStringLiteral("UPDATE USUARIO SET DSHASHSENHA = ? WHERE NMUSUARIO = ?"),
           QString::fromLatin1(PasswordHash::hash(password)));
}

void Users::setRole(const QString& name, Role role) {
    update(name, QStringLiteral("UPDATE USUARIO SET IDPAPEL = ? WHERE NMUSUARIO = ?"),
           Roles::name(role));
}

// Enabling a user goes through update() as well, so it too deletes any sessions left under the
// name.
void Users::setActive(const QString& name, bool active) {
    update(name, QStringLiteral("UPDATE USUARIO SET IDATIVO = ? WHERE NMUSUARIO = ?"),
           active ? QStringLiteral("S") : QStringLiteral("N"));
}

namespace {

// A NULL column gives a null QString, which Roles::parse() does not recognise and which does not
// equal "S".
QString text(const SqlRow& row, int column) {
    const std::optional<std::string_view> v = row.value(column);
    return v ? QString::fromUtf8(v->data(), qsizetype(v->size())) : QString();
}

}  // namespace

std::vector<Users::Entry> Users::list() {
    std::vector<Entry> entries;
    store_.select(
        QStringLiteral("SELECT NMUSUARIO, IDPAPEL, IDATIVO, DTCRIACAO FROM USUARIO "
                       "ORDER BY NMUSUARIO"),
        {}, [&](const SqlRow& row) {
            // A role text that is not recognised is listed as Consulta, the role with the fewest
            // rights, so that the user still shows up. credentials() treats the same row
            // differently and returns nothing.
            entries.push_back({text(row, 0), Roles::parse(text(row, 1)).value_or(Role::Consulta),
                               text(row, 2) == u"S", text(row, 3)});
        });
    return entries;
}

// Disabled users count too, so disabling the last active one does not make the server look as if
// it had no users.
bool Users::any() {
    bool found = false;
    store_.select(QStringLiteral("SELECT 1 FROM USUARIO LIMIT 1"), {},
                  [&](const SqlRow&) { found = true; });
    return found;
}

bool Users::exists(const QString& name) {
    bool found = false;
    store_.select(QStringLiteral("SELECT 1 FROM USUARIO WHERE NMUSUARIO = ?"), {name.toStdString()},
                  [&](const SqlRow&) { found = true; });
    return found;
}

// Unknown name, disabled user and unrecognised role all give the same empty result, so the caller
// cannot tell them apart from it.
std::optional<Users::Credentials> Users::credentials(const QString& name) {
    std::optional<Credentials> found;
    store_.select(QStringLiteral("SELECT DSHASHSENHA, IDPAPEL FROM USUARIO WHERE NMUSUARIO = ? "
                                 "AND IDATIVO = 'S'"),
                  {name.toStdString()}, [&](const SqlRow& row) {
                      if (const auto role = Roles::parse(text(row, 1)))
                          found = Credentials{text(row, 0).toLatin1(), *role};
                  });
    return found;
}
