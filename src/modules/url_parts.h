// The parts of a URL that say where a request goes, read as libcurl reads them.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace url_requests {

struct UrlParts {
    std::string scheme; // lower case
    std::string host;   // lower case; an IPv6 address in brackets
    std::string port;   // the default when the URL gives none
    bool has_login = false; // a user (and password) before the host
    friend bool operator==(const UrlParts&, const UrlParts&) = default;
};

// An absolute URL; the scheme's default port. Nothing when libcurl cannot read it.
std::optional<UrlParts> url_parts(std::string_view url);

// A proxy setting as libcurl reads it: no scheme means http, and a port left out is 443 for an
// https proxy and 1080 for every other kind.
std::optional<UrlParts> proxy_url_parts(std::string_view url);

} // namespace url_requests
