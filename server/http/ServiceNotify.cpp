/*
 * Reports state to systemd through sd_notify, whose result is ignored: a failed notification
 * changes nothing.
 */
#include "ServiceNotify.h"

#include <systemd/sd-daemon.h>

namespace ServiceNotify {

void ready(const QString& status) {
    const QByteArray message = "READY=1\nSTATUS=" + status.toUtf8();
    sd_notify(0, message.constData());
}

void stopping() {
    sd_notify(0, "STOPPING=1");
}

}  // namespace ServiceNotify
