/*
 * Splits a URL with libcurl's own parser, so that its parts are those libcurl would connect by.
 * Both entry points share read and differ in the flags they pass and in how a missing port is
 * filled in. Scheme and host are lowered, so that two results can be compared with ==.
 */
#include "modules/url_parts.h"

#include "common/ascii_case.h"

#include <curl/curl.h>

#include <memory>

namespace url_requests {

namespace {

struct UrlDeleter {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
struct TextDeleter {
    void operator()(char* text) const { curl_free(text); }
};

// libcurl allocates the text, so it is copied and then released with curl_free. A part the URL
// lacks is an error code to libcurl and nullopt here.
std::optional<std::string> part(CURLU* url, CURLUPart which, unsigned flags = 0)
{
    char* raw = nullptr;
    if (curl_url_get(url, which, &raw, flags) != CURLUE_OK || !raw)
        return std::nullopt;
    const std::unique_ptr<char, TextDeleter> text(raw);
    return std::string(text.get());
}

// port_flags: how a port the URL leaves out is read (CURLU_DEFAULT_PORT: the scheme's).
std::optional<UrlParts> read(std::string_view url, unsigned set_flags, unsigned port_flags)
{
    const std::unique_ptr<CURLU, UrlDeleter> parsed(curl_url());
    if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, std::string(url).c_str(), set_flags) != CURLUE_OK)
        return std::nullopt;
    const std::optional<std::string> scheme = part(parsed.get(), CURLUPART_SCHEME);
    const std::optional<std::string> host = part(parsed.get(), CURLUPART_HOST);
    if (!scheme || !host || host->empty())
        return std::nullopt;
    return UrlParts{lower_ascii(*scheme), lower_ascii(*host), part(parsed.get(), CURLUPART_PORT, port_flags).value_or(""),
                    part(parsed.get(), CURLUPART_USER).has_value()};
}

} // namespace

std::optional<UrlParts> url_parts(std::string_view url)
{
    return read(url, CURLU_NON_SUPPORT_SCHEME, CURLU_DEFAULT_PORT);
}

std::optional<UrlParts> proxy_url_parts(std::string_view url)
{
    // Guessing the scheme lets "proxy.example:3128" be read. Port flags of 0 leave a missing port
    // empty; the scheme's default would give an http proxy 80 instead of 1080.
    std::optional<UrlParts> parts = read(url, CURLU_NON_SUPPORT_SCHEME | CURLU_GUESS_SCHEME, 0);
    if (parts && parts->port.empty())
        parts->port = parts->scheme == "https" ? "443" : "1080";
    return parts;
}

} // namespace url_requests
