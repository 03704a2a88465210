#include "LoginThrottle.h"

#include "Store.h"
#include "StoreError.h"
#include "Users.h"

#include <arpa/inet.h>
#include <algorithm>
#include <cstring>
#include <string>

namespace {

// The kinds of count (column IDTIPO), in the order their rows are locked.
constexpr char kAddress = 'E';
constexpr char kName = 'N';
constexpr char kPair = 'P';

// Names that no user can have are counted together: they cannot log in anyway, and an
// arbitrary text does not fit the column.
std::string nameKey(const QString& user) {
    return Users::validName(user) ? user.toStdString() : std::string("*");
}

const QString kPrune =
    QStringLiteral("DELETE FROM FALHAACESSO WHERE DTULTIMAFALHA < ? AND DTLIBERACAO < ?");
const QString kEnsure = QStringLiteral(
    "INSERT INTO FALHAACESSO (IDTIPO, NMUSUARIO, DSENDERECO, QTFALHAS, DTULTIMAFALHA, "
    "DTLIBERACAO) VALUES (?, ?, ?, 0, 0, 0) ON CONFLICT DO NOTHING");
const QString kUpdate = QStringLiteral(
    "UPDATE FALHAACESSO SET QTFALHAS = ?, DTULTIMAFALHA = ?, DTLIBERACAO = ? WHERE IDTIPO = ? "
    "AND NMUSUARIO = ? AND DSENDERECO = ?");

QString selectCounts(bool sqlite, const QString& where) {
    return QStringLiteral(
               "SELECT IDTIPO, NMUSUARIO, DSENDERECO, QTFALHAS, DTULTIMAFALHA, "
               "DTLIBERACAO FROM FALHAACESSO WHERE %1 ORDER BY IDTIPO, NMUSUARIO, "
               "DSENDERECO%2")
        .arg(where, sqlite ? QString() : QStringLiteral(" FOR UPDATE"));
}

std::string text(const SqlRow& row, int column) {
    const std::optional<std::string_view> v = row.value(column);
    return v ? std::string(*v) : std::string();
}

}  // namespace

struct LoginThrottle::Count {
    char kind = kName;
    std::string name;
    std::string address;
    int failures = 0;
    qint64 last = 0;
    qint64 release = 0;

    static Count of(const SqlRow& row) {
        Count c;
        c.kind = text(row, 0).front();
        c.name = text(row, 1);
        c.address = text(row, 2);
        c.failures = int(row.number(3));
        c.last = row.number(4);
        c.release = row.number(5);
        return c;
    }
    // Failures older than the lock are forgotten.
    void expire(qint64 now, qint64 lockMs) {
        if (now - last >= lockMs) {
            failures = 0;
            release = 0;
        }
    }
    int scale(const Settings& s) const {
        return kind == kAddress ? std::max(1, s.addressFactor) : 1;
    }
    bool canLock() const { return kind != kName; }
    void save(Store& store) const {
        const std::string f = std::to_string(failures), l = std::to_string(last),
                          r = std::to_string(release), k(1, kind);
        store.execute(kUpdate, {f, l, r, k, name, address});
    }
};

LoginThrottle::LoginThrottle(Store& store, Settings settings, WallClock clock)
    : store_(store), settings_(settings), clock_(std::move(clock)) {}

qint64 LoginThrottle::releaseOf(int failures, int scale, bool canLock, qint64 at) const {
    if (canLock && failures >= settings_.lockAfter * scale)
        return at + qint64(settings_.lockSeconds) * 1000;
    const int free = settings_.freeFailures * scale;
    if (failures < free)
        return 0;
    const int doublings = std::min(failures - free, 20);
    return at + std::min<qint64>(qint64(1) << doublings, settings_.maxDelaySeconds) * 1000;
}

LoginThrottle::Attempt LoginThrottle::begin(const QString& user, const QString& address) {
    const std::string name = nameKey(user);
    const std::string where = addressGroup(address).toStdString();
    const qint64 lockMs = qint64(settings_.lockSeconds) * 1000;
    const bool sqlite = store_.isSqlite();
    Attempt attempt;
    store_.write([&] {
        attempt = {};
        const qint64 now = clock_();
        const std::string at = std::to_string(now), stale = std::to_string(now - lockMs);
        store_.execute(kPrune, {stale, at});
        // The rows exist before they are locked, so that concurrent first attempts queue on
        // them too.
        store_.execute(kEnsure, {std::string(1, kAddress), std::string(), where});
        store_.execute(kEnsure, {std::string(1, kName), name, std::string()});
        store_.execute(kEnsure, {std::string(1, kPair), name, where});
        std::vector<Count> counts;
        store_.select(
            selectCounts(sqlite, QStringLiteral("(IDTIPO = 'E' AND NMUSUARIO = '' AND DSENDERECO "
                                                "= ?) OR (IDTIPO = 'N' AND NMUSUARIO = ? AND "
                                                "DSENDERECO = '') OR (IDTIPO = 'P' AND NMUSUARIO "
                                                "= ? AND DSENDERECO = ?)")),
            {where, name, name, where},
            [&](const SqlRow& row) { counts.push_back(Count::of(row)); });
        // A row removed by another process between the insert and the lock: start again.
        if (counts.size() != 3)
            throw StoreError(StoreError::Kind::Transient,
                             QStringLiteral("Contagem de tentativas de acesso em conflito."));
        // Ordered by kind: address, name, pair.
        Count& byAddress = counts[0];
        Count& byName = counts[1];
        Count& byPair = counts[2];
        for (Count& c : counts) c.expire(now, lockMs);

        const auto refuses = [&](const Count& c) {
            if (c.release <= now)
                return;
            attempt.waitMs = std::max(attempt.waitMs, c.release - now);
            attempt.locked =
                attempt.locked ||
                (c.canLock() && c.failures >= settings_.lockAfter * c.scale(settings_));
        };
        refuses(byPair);
        refuses(byAddress);
        if (byAddress.failures > 0)
            refuses(byName);
        if (attempt.waitMs > 0)
            return false;  // nothing counted, the rows made for it undone

        for (Count& c : counts) {
            ++c.failures;
            c.last = now;
            c.release = releaseOf(c.failures, c.scale(settings_), c.canLock(), now);
            c.save(store_);
        }
        attempt.allowed = true;
        return true;
    });
    return attempt;
}

void LoginThrottle::succeeded(const QString& user, const QString& address) {
    const std::string name = nameKey(user);
    const std::string where = addressGroup(address).toStdString();
    const bool sqlite = store_.isSqlite();
    store_.write([&] {
        store_.execute(QStringLiteral("DELETE FROM FALHAACESSO WHERE IDTIPO = 'P' AND NMUSUARIO "
                                      "= ? AND DSENDERECO = ?"),
                       {name, where});
        std::vector<Count> counts;
        store_.select(
            selectCounts(sqlite, QStringLiteral("(IDTIPO = 'E' AND NMUSUARIO = '' AND DSENDERECO "
                                                "= ?) OR (IDTIPO = 'N' AND NMUSUARIO = ? AND "
                                                "DSENDERECO = '')")),
            {where, name}, [&](const SqlRow& row) { counts.push_back(Count::of(row)); });
        // The attempt was counted as a failure when it began: taken back, with the wait that
        // the earlier failures alone ask for.
        for (Count& c : counts) {
            if (c.failures <= 0)
                continue;
            --c.failures;
            c.release = releaseOf(c.failures, c.scale(settings_), c.canLock(), c.last);
            c.save(store_);
        }
        return true;
    });
}

std::vector<LoginThrottle::Refusal> LoginThrottle::refusalsOf(const QString& user) {
    const std::string name = nameKey(user);
    const qint64 now = clock_();
    const qint64 lockMs = qint64(settings_.lockSeconds) * 1000;
    std::vector<Refusal> refusals;
    store_.select(
        QStringLiteral("SELECT IDTIPO, NMUSUARIO, DSENDERECO, QTFALHAS, DTULTIMAFALHA, "
                       "DTLIBERACAO FROM FALHAACESSO WHERE NMUSUARIO = ? AND IDTIPO IN "
                       "('N', 'P') AND DTLIBERACAO > ? ORDER BY IDTIPO, DSENDERECO"),
        {name, std::to_string(now)}, [&](const SqlRow& row) {
            Count c = Count::of(row);
            c.expire(now, lockMs);
            if (c.release <= now)
                return;
            // Told by the wait itself, which holds whatever settings the server
            // that counted it had: no delay is longer than maxDelaySeconds.
            const bool locked = c.release - c.last > qint64(settings_.maxDelaySeconds) * 1000;
            refusals.push_back({QString::fromStdString(c.address),
                                QDateTime::fromMSecsSinceEpoch(c.release, Qt::UTC), locked});
        });
    return refusals;
}

bool LoginThrottle::unlock(const QString& user) {
    const std::string name = nameKey(user);
    const bool refused = !refusalsOf(user).empty();
    store_.write(
        [&] {
            store_.execute(QStringLiteral("DELETE FROM FALHAACESSO WHERE NMUSUARIO = ? AND IDTIPO "
                                          "IN ('N', 'P')"),
                           {name});
            return true;
        },
        true);
    return refused;
}

QString LoginThrottle::addressGroup(const QString& address) {
    const QByteArray text = address.section(u'%', 0, 0).toLatin1();  // no IPv6 zone
    char out[INET6_ADDRSTRLEN] = {};
    in_addr v4{};
    if (inet_pton(AF_INET, text.constData(), &v4) == 1 && inet_ntop(AF_INET, &v4, out, sizeof out))
        return QString::fromLatin1(out);
    in6_addr v6{};
    if (inet_pton(AF_INET6, text.constData(), &v6) != 1)
        return address.left(45);
    if (IN6_IS_ADDR_V4MAPPED(&v6)) {
        std::memcpy(&v4, v6.s6_addr + 12, sizeof v4);
        if (inet_ntop(AF_INET, &v4, out, sizeof out))
            return QString::fromLatin1(out);
    }
    std::fill(v6.s6_addr + 8, v6.s6_addr + 16, uint8_t(0));
    if (!inet_ntop(AF_INET6, &v6, out, sizeof out))
        return address.left(45);
    return QString::fromLatin1(out) + QStringLiteral("/64");
}
