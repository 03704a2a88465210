#include "HostSession.h"

HostSession& HostSession::instance() {
    static HostSession* session = new HostSession;  // lives as long as the process
    return *session;
}

void HostSession::open(const QByteArray& token, const QString& user, const QString& role) {
    token_ = token;
    user_ = user;
    role_ = role;
    emit changed();
}

void HostSession::close() {
    if (!token_.isEmpty())
        token_.fill('\0');
    token_.clear();
    role_.clear();
    emit changed();
}
