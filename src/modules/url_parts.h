// The parts of an absolute URL that say where a request goes, read as libcurl reads them.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace url_requests {

struct UrlParts {
    std::string scheme; // lower case
    std::string host;   // lower case; an IPv6 address in brackets
    std::string port;   // the scheme's default when the URL gives none
    friend bool operator==(const UrlParts&, const UrlParts&) = default;
};

// Nothing when the text is no absolute URL libcurl can read.
std::optional<UrlParts> url_parts(std::string_view url);

} // namespace url_requests
