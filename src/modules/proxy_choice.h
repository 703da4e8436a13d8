// Which proxy a request to the server goes through. libcurl would read the environment on its
// own; the transport reads it here instead, with libcurl's precedence, and hands libcurl the
// choice, so that a failure at the proxy can name the proxy that really was used.
#pragma once

#include "platform/system_proxy.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace url_requests {

struct ProxyChoice {
    std::string url;      // as the environment gives it, login included: what libcurl is given
    std::string address;  // "host:port" for messages, never the user or password
    std::string variable; // the environment variable that names it ("HTTPS_PROXY")
    bool has_login = false; // the URL carries a user (and password) for the proxy
    bool from_system = false; // this computer's proxy settings name it (variable is empty)
};

// A request that failed at the proxy, before the server could be asked.
struct ProxyFailure {
    enum class Kind {
        none,
        login_required, // the proxy answered the tunnel request with 407
        tunnel_refused, // another answer than 2xx to the tunnel request
        unresolvable,   // the proxy's host name is not known
        unreachable,    // the proxy refused the connection, or did not take it in time
        closed,         // the proxy closed the connection before the tunnel was open
        unreadable,     // the variable holds no URL that names a host: libcurl is not asked
    };
    Kind kind = Kind::none;
    std::string address;  // as in ProxyChoice; empty when the URL could not be read
    std::string variable;
    bool login_given = false;
    long status = 0;       // the proxy's answer to the tunnel request, 0 when none came
    std::string detail{};  // what the transport said
    bool from_system = false; // as in ProxyChoice
};

// "the proxy proxy.example:3128 (named by HTTPS_PROXY) asks for a login (status 407), which this
// program does not give", with the transport's words in brackets where they add to it.
std::string proxy_failure_text(const ProxyFailure& failure);

// A variable's value; nothing when it is unset. Tests pass their own.
using Environment = std::function<std::optional<std::string>(const char* name)>;

// The process environment.
std::optional<std::string> process_environment(const char* name);

// The proxy for an https request to host (as in a URL: an IPv6 address in brackets), or none:
// https_proxy, then HTTPS_PROXY, all_proxy, ALL_PROXY (an empty value counts as unset), unless
// no_proxy (or NO_PROXY) names the host.
std::optional<ProxyChoice> proxy_for_https(std::string_view host, const Environment& environment = process_environment);

// Whether the environment holds any of the variables above, no_proxy and NO_PROXY included: they
// then decide alone, as they do for libcurl, and the system's settings are not asked.
bool proxy_variables_set(const Environment& environment = process_environment);

// The proxy the system's answer names first, or none for direct (and for an empty answer).
// libcurl takes one proxy: a second choice of the settings, for when the first fails, is not tried.
std::optional<ProxyChoice> system_proxy_choice(const std::vector<platform::SystemProxy>& answer);

// Where a request to the URL goes: the environment's proxy when any of its variables is set,
// else the system's answer for the URL's scheme, host and port.
std::optional<ProxyChoice> proxy_for_url(std::string_view url, const platform::SystemProxyQuery& system,
                                         const Environment& environment = process_environment);

// Whether a NO_PROXY list names host: "*" names every host; an entry names itself and the hosts
// under it ("example.com" and ".example.com" both name "zt.example.com", not "notexample.com");
// an IPv4 entry may carry a prefix length ("10.0.0.0/8"). Entries are separated by commas or blanks.
bool no_proxy_names(std::string_view host, std::string_view no_proxy);

} // namespace url_requests
