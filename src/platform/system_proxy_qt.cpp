/*
 * Asks Qt Network which proxies the system gives for a URL and turns its answer, in the same
 * order, into the program's own list, with no state kept between calls.
 */
#include "platform/system_proxy_qt.h"

#include <QNetworkProxyFactory>
#include <QNetworkProxyQuery>
#include <QUrl>

namespace platform {

std::vector<SystemProxy> system_proxies_of(const QList<QNetworkProxy>& proxies)
{
    std::vector<SystemProxy> ways;
    for (const QNetworkProxy& proxy : proxies) {
        std::string host = proxy.hostName().toStdString();
        // The port is held apart, so a colon marks an IPv6 address: "::1" becomes "[::1]", while
        // "proxy.local" stays as it is.
        if (host.find(':') != std::string::npos)
            host = "[" + host + "]";
        switch (proxy.type()) {
        case QNetworkProxy::NoProxy:
            ways.push_back({SystemProxy::Kind::direct, {}, 0});
            break;
        case QNetworkProxy::HttpProxy:
            ways.push_back({SystemProxy::Kind::http, host, proxy.port()});
            break;
        case QNetworkProxy::Socks5Proxy:
            ways.push_back({SystemProxy::Kind::socks5, host, proxy.port()});
            break;
        // These add no entry, so an answer of only such kinds gives an empty list.
        case QNetworkProxy::DefaultProxy:
        case QNetworkProxy::HttpCachingProxy:
        case QNetworkProxy::FtpCachingProxy:
            break;
        }
    }
    return ways;
}

std::vector<SystemProxy> qt_system_proxies_for(const std::string& url)
{
    const QNetworkProxyQuery query(QUrl(QString::fromStdString(url)));
    return system_proxies_of(QNetworkProxyFactory::systemProxyForQuery(query));
}

} // namespace platform
