// The Content-Disposition header of a profile upload. A quoted-string cannot carry every file
// name: quotes and backslashes need escaping, control characters would end or corrupt the
// header, and bytes outside ASCII are read differently by different servers, so such a name
// also travels percent-encoded as filename* (RFC 6266, RFC 8187).
#include "modules/url_requests.h"

#include <algorithm>

namespace url_requests {

namespace {

bool is_control(unsigned char c)
{
    return c < 0x20 || c == 0x7f;
}

bool is_ascii(unsigned char c)
{
    return c < 0x80;
}

bool is_utf8_continuation(unsigned char c)
{
    return (c & 0xc0) == 0x80;
}

// The characters RFC 8187 lets stand for themselves in an extended value.
bool is_attr_char(unsigned char c)
{
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
        return true;
    return std::string_view("!#$&+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

// ASCII stand-in for the plain filename parameter: one "_" per non-ASCII character.
std::string quoted_ascii_fallback(std::string_view name)
{
    std::string quoted = "\"";
    for (const char ch : name) {
        const auto c = static_cast<unsigned char>(ch);
        if (is_control(c) || is_utf8_continuation(c))
            continue;
        if (!is_ascii(c))
            quoted += '_';
        else if (c == '"' || c == '\\')
            quoted += {'\\', ch};
        else
            quoted += ch;
    }
    return quoted + "\"";
}

std::string percent_encoded(std::string_view name)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string encoded;
    for (const char ch : name) {
        const auto c = static_cast<unsigned char>(ch);
        if (is_control(c))
            continue;
        if (is_attr_char(c))
            encoded += ch;
        else
            encoded += {'%', hex[c >> 4], hex[c & 0x0f]};
    }
    return encoded;
}

} // namespace

std::string content_disposition(std::string_view filename)
{
    std::string value = "attachment; filename=" + quoted_ascii_fallback(filename);
    const bool all_ascii =
        std::all_of(filename.begin(), filename.end(), [](char c) { return is_ascii(static_cast<unsigned char>(c)); });
    if (!all_ascii)
        value += "; filename*=UTF-8''" + percent_encoded(filename);
    return value;
}

} // namespace url_requests
