#pragma once

#include <QString>

// Tells the service manager how the server is doing, when it runs as a notify-type service
// (NOTIFY_SOCKET set); outside a service every call does nothing.
namespace ServiceNotify {

void ready(const QString& status);  // accepting calls
void stopping();                    // finishing the calls in progress

}  // namespace ServiceNotify
