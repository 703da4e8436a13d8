#include "modules/proxy_choice.h"

#include "common/ascii_case.h"
#include "modules/url_parts.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>

namespace url_requests {

namespace {

// A host name longer than DNS allows is no name; the rest of a hostile value is never shown.
constexpr std::size_t longest_host = 253;

// "host:port" of the proxy URL; empty when it cannot be read, so that it is never quoted.
void read_address(ProxyChoice& choice)
{
    const std::optional<UrlParts> parts = proxy_url_parts(choice.url);
    if (!parts || parts->host.size() > longest_host)
        return;
    choice.address = parts->host + ":" + parts->port;
    choice.has_login = parts->has_login;
}

std::optional<std::string> set_value(const Environment& environment, const char* name)
{
    std::optional<std::string> value = environment(name);
    if (value && value->empty())
        return std::nullopt;
    return value;
}

bool is_blank(char c)
{
    return c == ' ' || c == '\t';
}

std::optional<std::uint32_t> ipv4_of(std::string_view text)
{
    std::uint32_t address = 0;
    int parts = 0;
    std::size_t at = 0;
    while (parts < 4) {
        std::size_t end = at;
        while (end < text.size() && end - at < 3 && text[end] >= '0' && text[end] <= '9')
            ++end;
        if (end == at)
            return std::nullopt;
        const int part = std::atoi(std::string(text.substr(at, end - at)).c_str());
        if (part > 255)
            return std::nullopt;
        address = (address << 8) | static_cast<std::uint32_t>(part);
        ++parts;
        if (parts < 4) {
            if (end >= text.size() || text[end] != '.')
                return std::nullopt;
            at = end + 1;
        } else if (end != text.size()) {
            return std::nullopt;
        }
    }
    return address;
}

// "10.0.0.0/8", or an address alone (all its bits).
bool ipv4_entry_names(std::uint32_t host, std::string_view entry)
{
    const std::size_t slash = entry.find('/');
    const std::optional<std::uint32_t> network = ipv4_of(entry.substr(0, slash));
    if (!network)
        return false;
    int bits = 32;
    if (slash != std::string_view::npos) {
        bits = std::atoi(std::string(entry.substr(slash + 1)).c_str());
        if (bits < 0 || bits > 32)
            return false;
    }
    const std::uint32_t mask = bits == 0 ? 0 : ~std::uint32_t{0} << (32 - bits);
    return (host & mask) == (*network & mask);
}

bool name_entry_names(std::string_view host, std::string_view entry)
{
    if (!entry.empty() && entry.back() == '.')
        entry.remove_suffix(1);
    if (!entry.empty() && entry.front() == '.')
        entry.remove_prefix(1);
    if (entry.empty() || entry.size() > host.size())
        return false;
    if (entry.size() == host.size())
        return lower_ascii(entry) == lower_ascii(host);
    return host[host.size() - entry.size() - 1] == '.' &&
           lower_ascii(host.substr(host.size() - entry.size())) == lower_ascii(entry);
}

} // namespace

std::optional<std::string> process_environment(const char* name)
{
    const char* value = std::getenv(name);
    return value ? std::optional<std::string>(value) : std::nullopt;
}

bool no_proxy_names(std::string_view host, std::string_view no_proxy)
{
    if (host.empty() || no_proxy.empty())
        return false;
    if (no_proxy == "*")
        return true;
    const bool ipv6 = host.front() == '[';
    if (ipv6) {
        const std::size_t close = host.find(']');
        host = host.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1);
    } else if (host.back() == '.') {
        host.remove_suffix(1);
    }
    const std::optional<std::uint32_t> ipv4 = ipv6 ? std::nullopt : ipv4_of(host);
    std::size_t at = 0;
    while (at < no_proxy.size()) {
        while (at < no_proxy.size() && (is_blank(no_proxy[at]) || no_proxy[at] == ','))
            ++at;
        std::size_t end = at;
        while (end < no_proxy.size() && !is_blank(no_proxy[end]) && no_proxy[end] != ',')
            ++end;
        const std::string_view entry = no_proxy.substr(at, end - at);
        at = end;
        if (entry.empty())
            continue;
        // An IPv6 entry names the address written the same way.
        const bool names = ipv4 ? ipv4_entry_names(*ipv4, entry)
                           : ipv6 ? lower_ascii(entry) == lower_ascii(host)
                                  : name_entry_names(host, entry);
        if (names)
            return true;
    }
    return false;
}

bool proxy_variables_set(const Environment& environment)
{
    static constexpr std::array<const char*, 6> variables = {"https_proxy", "HTTPS_PROXY", "all_proxy",
                                                             "ALL_PROXY",   "no_proxy",    "NO_PROXY"};
    return std::any_of(variables.begin(), variables.end(),
                       [&environment](const char* name) { return set_value(environment, name).has_value(); });
}

std::optional<ProxyChoice> system_proxy_choice(const std::vector<platform::SystemProxy>& answer)
{
    using Kind = platform::SystemProxy::Kind;
    if (answer.empty() || answer.front().kind == Kind::direct)
        return std::nullopt;
    const platform::SystemProxy& first = answer.front();
    ProxyChoice choice;
    // socks5h: the proxy resolves the server's name, as it would for any program the settings serve.
    choice.url = std::string(first.kind == Kind::socks5 ? "socks5h://" : "http://") + first.host + ":" +
                 std::to_string(first.port);
    choice.from_system = true;
    read_address(choice);
    return choice;
}

std::optional<ProxyChoice> proxy_for_url(std::string_view url, const platform::SystemProxyQuery& system,
                                         const Environment& environment)
{
    const std::optional<UrlParts> parts = url_parts(url);
    if (!parts)
        return std::nullopt;
    if (proxy_variables_set(environment) || !system)
        return proxy_for_https(parts->host, environment);
    return system_proxy_choice(system(parts->scheme + "://" + parts->host + ":" + parts->port + "/"));
}

std::optional<ProxyChoice> proxy_for_https(std::string_view host, const Environment& environment)
{
    static constexpr std::array<const char*, 4> variables = {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"};
    for (const char* variable : variables) {
        const std::optional<std::string> url = set_value(environment, variable);
        if (!url)
            continue;
        std::optional<std::string> no_proxy = set_value(environment, "no_proxy");
        if (!no_proxy)
            no_proxy = set_value(environment, "NO_PROXY");
        if (no_proxy && no_proxy_names(host, *no_proxy))
            return std::nullopt;
        ProxyChoice choice;
        choice.url = *url;
        choice.variable = variable;
        read_address(choice);
        return choice;
    }
    return std::nullopt;
}

} // namespace url_requests
