// Qt Network's proxies as the rest of the program takes them.
#pragma once

#include "platform/system_proxy.h"

#include <QList>
#include <QNetworkProxy>

namespace platform {

// No proxy becomes direct; an HTTP or SOCKS 5 proxy is kept with its host and port (no login:
// the system settings give none); the kinds libcurl cannot tunnel through (caching proxies) and
// Qt's "default" are left out.
std::vector<SystemProxy> system_proxies_of(const QList<QNetworkProxy>& proxies);

} // namespace platform
