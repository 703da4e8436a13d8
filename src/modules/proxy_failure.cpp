// What a failure at the proxy is called in the log. The proxy is named by its host and port and
// by the variable that set it, so that the user knows which setting to look at; its user and
// password, which the variable may hold, are never shown.
#include "modules/proxy_choice.h"
#include "modules/url_requests.h"

namespace url_requests {

namespace {

std::string proxy_named(const ProxyFailure& failure)
{
    const std::string where = failure.address.empty() ? "" : " " + failure.address;
    if (failure.from_system)
        return "the proxy" + where + " (from this computer's proxy settings)";
    return "the proxy" + where + " (named by " + failure.variable + ")";
}

std::string detail_text(const ProxyFailure& failure)
{
    return failure.detail.empty() ? std::string() : " (" + failure.detail + ")";
}

// The proxy speaks for itself here, not for a server behind it.
std::string tunnel_answer_meaning(long status)
{
    if (status == 403)
        return "it does not let this computer through to the server";
    if (status == 502 || status == 503 || status == 504)
        return "it could not reach the server";
    return "it did not open a way through to the server";
}

} // namespace

std::string proxy_failure_text(const ProxyFailure& failure)
{
    using Kind = ProxyFailure::Kind;
    const std::string proxy = proxy_named(failure);
    switch (failure.kind) {
    case Kind::login_required:
        return failure.login_given ? proxy + " refused the login given in " + failure.variable + " (status 407)"
                                   : proxy + " asks for a login (status 407), which this program does not give";
    case Kind::tunnel_refused:
        return proxy + " answered the request for a connection to the server with status " +
               std::to_string(failure.status) + ": " + tunnel_answer_meaning(failure.status);
    case Kind::unresolvable:
        return proxy + " could not be found" + detail_text(failure);
    case Kind::unreachable:
        return proxy + " could not be reached" + detail_text(failure);
    case Kind::closed:
        return proxy + " closed the connection before it reached the server" + detail_text(failure);
    case Kind::unreadable:
        if (failure.from_system)
            return "the proxy in this computer's proxy settings has no host name this program can read";
        return "the proxy setting " + failure.variable + " is not a URL with a host name this program can read";
    case Kind::none:
        break;
    }
    return proxy + " failed" + detail_text(failure);
}

} // namespace url_requests
