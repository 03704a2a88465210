#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

// The host's login session with its application server: one login for every screen and every
// connection of the host, whose calls carry its token. The token lives only in memory. The role
// is the server's word; screens use it to disable what the server would refuse anyway.
class HostSession : public QObject {
    Q_OBJECT
public:
    static HostSession& instance();

    bool active() const { return !token_.isEmpty(); }
    const QByteArray& token() const { return token_; }
    const QString& user() const { return user_; }
    const QString& role() const { return role_; }
    // A consulta user reads only: changing actions stay disabled.
    bool readOnly() const { return active() && role_ == u"consulta"; }

    // where: the server ("HOST:PORT", with TLS or not) and the path that opened the session, for
    // its Logout.
    void open(const QByteArray& token, const QString& user, const QString& role,
              const QString& server = {}, bool tls = false, const QString& path = {});
    const QString& server() const { return server_; }
    bool tls() const { return tls_; }
    const QString& path() const { return path_; }
    // Ends the session here (the server's session then expires by itself).
    void close();

signals:
    void changed();

private:
    HostSession() = default;
    QByteArray token_;
    QString user_;
    QString role_;
    QString server_;
    bool tls_ = false;
    QString path_;
};
