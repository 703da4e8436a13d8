/*
 * Reads two independent things from an upload: the file name in a Content-Disposition header and
 * the identifying keys of the property list in the body. The header is first cut into parameters
 * with quotes and escapes left intact, then each value is unquoted or percent-decoded according to
 * its name. Both public functions report unusable input as nullopt instead of throwing for it,
 * which lets the caller choose the answer.
 */
#include "core/profile_upload.h"

#include "common/ascii_case.h"
#include "common/property_list.h"

#include <cctype>
#include <cstdlib>
#include <memory>
#include <vector>

namespace sim {

namespace {

std::string trimmed(std::string_view text)
{
    // The cast matters: std::isspace is undefined for negative values, which a plain char can hold
    // for bytes above 127.
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
        text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.remove_suffix(1);
    return std::string(text);
}

std::optional<std::string> percent_decoded(std::string_view text)
{
    std::string decoded;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            decoded += text[i];
            continue;
        }
        // An escape needs two hex digits after the sign, so "%4" at the end or "%zz" rejects the
        // whole text rather than passing through.
        if (i + 2 >= text.size() || !std::isxdigit(static_cast<unsigned char>(text[i + 1])) ||
            !std::isxdigit(static_cast<unsigned char>(text[i + 2])))
            return std::nullopt;
        decoded += static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
        i += 2;
    }
    return decoded;
}

// Splits at ';' outside double quotes.
std::vector<std::string> parameters(std::string_view header)
{
    std::vector<std::string> parts;
    std::string current;
    bool quoted = false;
    for (std::size_t i = 0; i < header.size(); ++i) {
        const char c = header[i];
        // The backslash stays with the character it escapes. That keeps \" from toggling the
        // quoted state, and unquoted still needs the pair to undo it.
        if (quoted && c == '\\' && i + 1 < header.size()) {
            current += c;
            current += header[++i];
            continue;
        }
        if (c == '"')
            quoted = !quoted;
        if (c == ';' && !quoted) {
            parts.push_back(trimmed(current));
            current.clear();
            continue;
        }
        current += c;
    }
    // The last part has no ';' after it. Pushing it unconditionally also means the result has at
    // least one element, even for an empty header.
    parts.push_back(trimmed(current));
    return parts;
}

std::optional<std::string> unquoted(std::string_view value)
{
    if (value.size() < 2 || value.front() != '"' || value.back() != '"')
        return value.empty() || value.find('"') != std::string_view::npos ? std::nullopt
                                                                          : std::optional(std::string(value));
    std::string text;
    for (std::size_t i = 1; i + 1 < value.size(); ++i) {
        // The bound keeps the closing quote from being taken as an escaped character: in "a\" the
        // backslash is the last inner character and is kept as text.
        if (value[i] == '\\' && i + 2 < value.size())
            ++i;
        else if (value[i] == '"')
            return std::nullopt;
        text += value[i];
    }
    return text;
}

std::string text_of(plist_t node)
{
    if (!node || plist_get_node_type(node) != PLIST_STRING)
        return {};
    char* value = nullptr;
    // The library allocates the string, so it is copied and then freed here.
    plist_get_string_val(node, &value);
    std::string text = value ? value : "";
    std::free(value);
    return text;
}

} // namespace

std::optional<std::string> disposition_file_name(std::string_view header)
{
    const std::vector<std::string> parts = parameters(header);
    if (parts.empty() || !equal_ignoring_ascii_case(parts.front(), "attachment"))
        return std::nullopt;
    std::optional<std::string> plain;
    for (std::size_t i = 1; i < parts.size(); ++i) {
        const std::size_t equals = parts[i].find('=');
        if (equals == std::string::npos)
            continue;
        const std::string name = trimmed(std::string_view(parts[i]).substr(0, equals));
        const std::string value = trimmed(std::string_view(parts[i]).substr(equals + 1));
        if (equal_ignoring_ascii_case(name, "filename*")) {
            // UTF-8''a%20b yields "a b" and returns at once, wherever it stands among the
            // parameters. A value that fails to decode is passed over, leaving a plain filename to
            // be used.
            const std::size_t marker = value.find("''");
            if (marker != std::string::npos && equal_ignoring_ascii_case(value.substr(0, marker), "UTF-8"))
                if (auto decoded = percent_decoded(std::string_view(value).substr(marker + 2)); decoded && !decoded->empty())
                    return decoded;
        } else if (equal_ignoring_ascii_case(name, "filename")) {
            plain = unquoted(value);
        }
    }
    if (plain && plain->empty())
        return std::nullopt;
    return plain;
}

std::optional<ProfileUpload> parse_profile(std::string_view body)
{
    // The upper limit also keeps the size within the uint32_t that plist_is_binary takes below.
    if (body.size() < 8 || body.size() > 64 * 1024 * 1024)
        return std::nullopt;
    const PropertyList owner = parse_property_list(body);
    const plist_t root = owner.get();
    if (!root || plist_get_node_type(root) != PLIST_DICT)
        return std::nullopt;
    ProfileUpload profile;
    profile.format = plist_is_binary(body.data(), static_cast<uint32_t>(body.size())) ? "binary" : "xml";
    profile.payload_uuid = text_of(plist_dict_get_item(root, "PayloadUUID"));
    profile.payload_identifier = text_of(plist_dict_get_item(root, "PayloadIdentifier"));
    profile.size = body.size();
    return profile;
}

} // namespace sim
