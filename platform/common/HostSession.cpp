/*
 * Keeps the process's single login: open stores it, close ends it, and both emit changed() once
 * the fields are updated.
 */
#include "HostSession.h"

HostSession& HostSession::instance() {
    static HostSession* session = new HostSession;  // lives as long as the process
    return *session;
}

void HostSession::open(const QByteArray& token, const QString& user, const QString& role,
                       const QString& server, bool tls, const QString& path) {
    token_ = token;
    user_ = user;
    role_ = role;
    server_ = server;
    tls_ = tls;
    path_ = path;
    emit changed();
}

void HostSession::close() {
    if (!token_.isEmpty())
        token_.fill('\0');
    token_.clear();
    // user_ stays, so LogIn can offer the same name next time.
    role_.clear();
    emit changed();
}
