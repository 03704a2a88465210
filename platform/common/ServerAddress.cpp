/*
 * Resolves where the application server is and how to call it, from process-wide settings that
 * override their environment variables while they hold a value. Readers and setters lock one mutex
 * and pass values by copy, so several threads may use them. A reader that finds no override
 * consults the environment again on that call, and built-in defaults come last.
 */
#include "ServerAddress.h"

#include <QtGlobal>
#include <mutex>
#include <optional>

namespace {

constexpr auto kDefaultHost = "127.0.0.1";
constexpr int kDefaultPort = 8211;

struct Settings {
    std::mutex mutex;
    std::optional<QStringList> addresses;  // "HOST:PORT", the first one preferred
    std::optional<QByteArray> token;
    // Switch and CA file form one value: once it is set, both TLS environment variables are
    // ignored, even if the file name is empty.
    std::optional<std::pair<bool, QString>> tls;
    std::optional<long long> answerLimit;
};

Settings& settings() {
    static Settings s;
    return s;
}

QStringList fromEnvironment() {
    QStringList list;
    if (ParseServerAddressList(qEnvironmentVariable("CSOSN_SERVER"), &list))
        return list;
    return {QStringLiteral("%1:%2").arg(QString::fromLatin1(kDefaultHost)).arg(kDefaultPort)};
}

std::pair<QString, int> address() {
    QString host;
    int port = 0;
    // constFirst needs a non-empty list, which holds because SetServerAddresses turns an empty one
    // into no override. A first entry that does not parse leaves the host empty and the port 0.
    ParseServerAddress(ServerAddresses().constFirst(), &host, &port);
    return {host, port};
}

}  // namespace

QString WebURL() {
    return address().first;
}

int WebPort() {
    return address().second;
}

void SetServerAddress(const QString& host, int port) {
    SetServerAddresses({QStringLiteral("%1:%2").arg(host).arg(port)});
}

QStringList ServerAddresses() {
    Settings& s = settings();
    std::lock_guard lock(s.mutex);
    // fromEnvironment runs with the mutex held, so it must not call a function that locks it:
    // std::mutex is not recursive.
    return s.addresses ? *s.addresses : fromEnvironment();
}

void SetServerAddresses(const QStringList& addresses) {
    Settings& s = settings();
    std::lock_guard lock(s.mutex);
    if (addresses.isEmpty())
        s.addresses.reset();
    else
        s.addresses = addresses;
}

bool ParseServerAddressList(const QString& text, QStringList* addresses) {
    QStringList list;
    for (const QString& part : text.split(u',')) {
        QString host;
        int port = 0;
        if (!ParseServerAddress(part, &host, &port))
            return false;
        // Rebuilt from the parsed parts, so " a:1" and "a:01" count as the same server.
        const QString address = QStringLiteral("%1:%2").arg(host).arg(port);
        if (!list.contains(address))
            list << address;
    }
    *addresses = list;
    return true;
}

bool ParseServerAddress(const QString& text, QString* host, int* port) {
    const QString t = text.trimmed();
    // The last colon starts the port, so "[::1]:8211" gives the host "[::1]"; ":8211" has no host
    // and is refused.
    const qsizetype colon = t.lastIndexOf(u':');
    if (colon <= 0)
        return false;
    bool ok = false;
    const int p = t.mid(colon + 1).toInt(&ok);
    if (!ok || p < 1 || p > 65535)
        return false;
    *host = t.left(colon);
    *port = p;
    return true;
}

QByteArray ServerToken() {
    Settings& s = settings();
    std::lock_guard lock(s.mutex);
    // A token set to an empty value still hides the environment's; ResetServerAddress brings that
    // one back.
    return s.token ? *s.token : qgetenv("CSOSN_SERVER_TOKEN");
}

void SetServerToken(const QByteArray& token) {
    Settings& s = settings();
    std::lock_guard lock(s.mutex);
    s.token = token;
}

bool ServerUsesTls() {
    Settings& s = settings();
    std::lock_guard lock(s.mutex);
    return s.tls ? s.tls->first : qEnvironmentVariable("CSOSN_SERVER_TLS") == u"1";
}

QString ServerCaFile() {
    Settings& s = settings();
    std::lock_guard lock(s.mutex);
    return s.tls ? s.tls->second : qEnvironmentVariable("CSOSN_SERVER_CA");
}

void SetServerTls(bool on, const QString& caFile) {
    Settings& s = settings();
    std::lock_guard lock(s.mutex);
    s.tls = std::make_pair(on, caFile);
}

long long ServerAnswerLimit() {
    constexpr long long kDefaultMiB = 256;
    Settings& s = settings();
    std::lock_guard lock(s.mutex);
    if (s.answerLimit)
        return *s.answerLimit;
    bool ok = false;
    const long long mib = qEnvironmentVariable("CSOSN_MAX_ANSWER_MB").toLongLong(&ok);
    // 64 gives 67108864 bytes; a value that is unset, not a number, zero or negative gives
    // 268435456.
    return (ok && mib > 0 ? mib : kDefaultMiB) * 1024 * 1024;
}

void SetServerAnswerLimit(long long bytes) {
    Settings& s = settings();
    std::lock_guard lock(s.mutex);
    s.answerLimit = bytes;
}

void ResetServerAddress() {
    Settings& s = settings();
    std::lock_guard lock(s.mutex);
    s.answerLimit.reset();
    s.addresses.reset();
    s.token.reset();
    s.tls.reset();
}
