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

std::optional<std::string> part(CURLU* url, CURLUPart which, unsigned flags = 0)
{
    char* raw = nullptr;
    if (curl_url_get(url, which, &raw, flags) != CURLUE_OK || !raw)
        return std::nullopt;
    const std::unique_ptr<char, TextDeleter> text(raw);
    return std::string(text.get());
}

} // namespace

std::optional<UrlParts> url_parts(std::string_view url)
{
    const std::unique_ptr<CURLU, UrlDeleter> parsed(curl_url());
    if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, std::string(url).c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
        return std::nullopt;
    const std::optional<std::string> scheme = part(parsed.get(), CURLUPART_SCHEME);
    const std::optional<std::string> host = part(parsed.get(), CURLUPART_HOST);
    const std::optional<std::string> port = part(parsed.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
    if (!scheme || !host)
        return std::nullopt;
    return UrlParts{lower_ascii(*scheme), lower_ascii(*host), port.value_or("")};
}

} // namespace url_requests
