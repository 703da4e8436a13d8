/*
 * Checks the text of the run credentials and words the first problem found as a message for the
 * user. credential_problem takes the server address first, then the token, the Administrator name
 * and the password, and stops at the first problem. The helpers it asks return only the end of a
 * sentence, such as "holds a tab", or nothing when the text passes; it puts the field's name in
 * front and the request to correct it behind. A new check has to return its words in that form to
 * fit in.
 */
#include "engine/run/credential_checks.h"

#include "common/utf8.h"

#include <algorithm>
#include <cstddef>
#include <vector>

namespace engine {

namespace {

// Begins with two blanks because it is joined directly to a sentence that already has its full
// stop.
constexpr std::string_view please_correct = "  Please correct and re-trigger upload";

bool is_ascii_letter_or_digit(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

bool is_hex_digit(char c)
{
    return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The cast matters where char is signed: a byte from 0x80 up would be negative there, less than
// 0x20, and letters outside ASCII would count as control characters.
bool is_control(char c)
{
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7f;
}

// Keeps empty parts, so "a..b" gives "a", "" and "b", and an empty text gives one empty part.
// Callers rely on both: a doubled or trailing separator shows as an empty part they refuse, and
// the result has a last element in every case. The parts point into the text and are valid only as
// long as it is.
std::vector<std::string_view> split(std::string_view text, char separator)
{
    std::vector<std::string_view> parts;
    for (std::size_t start = 0;;) {
        const std::size_t end = text.find(separator, start);
        parts.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos)
            return parts;
        start = end + 1;
    }
}

bool is_ipv4(std::string_view text)
{
    const auto parts = split(text, '.');
    if (parts.size() != 4)
        return false;
    return std::all_of(parts.begin(), parts.end(), [](std::string_view part) {
        if (part.empty() || part.size() > 3 || !std::all_of(part.begin(), part.end(), is_digit))
            return false;
        // The part is one to three digits by now, so std::stoi can neither throw nor overflow:
        // "255" passes, "256" does not.
        return std::stoi(std::string(part)) <= 255;
    });
}

// Groups of one to four hexadecimal digits, at most one "::", optionally an IPv4 address in
// place of the last two groups.
bool is_ipv6(std::string_view text)
{
    const std::size_t gap = text.find("::");
    // Searching from gap + 1 also finds an overlapping pair, so ":::" is refused like two separate
    // gaps.
    if (gap != std::string_view::npos && text.find("::", gap + 1) != std::string_view::npos)
        return false;
    int groups = 0;
    // Adds the groups of one side of the gap to the shared count. An empty side is valid and adds
    // none, which lets "::1" and "::" through.
    auto count_groups = [&groups](std::string_view side, bool may_end_in_ipv4) {
        if (side.empty())
            return true;
        const auto parts = split(side, ':');
        for (std::size_t index = 0; index < parts.size(); ++index) {
            const std::string_view part = parts[index];
            if (may_end_in_ipv4 && index + 1 == parts.size() && part.find('.') != std::string_view::npos) {
                if (!is_ipv4(part))
                    return false;
                groups += 2;
                continue;
            }
            if (part.empty() || part.size() > 4 || !std::all_of(part.begin(), part.end(), is_hex_digit))
                return false;
            ++groups;
        }
        return true;
    };
    if (gap == std::string_view::npos)
        return count_groups(text, true) && groups == 8;
    return count_groups(text.substr(0, gap), false) && count_groups(text.substr(gap + 2), true) && groups < 8;
}

// Letters, digits and inner hyphens, 1 to 63 characters a label, 253 in all; the last label
// is not all digits (that would be a mistyped IPv4 address).
bool is_host_name(std::string_view text)
{
    if (text.empty() || text.size() > 253)
        return false;
    const auto labels = split(text, '.');
    for (const std::string_view label : labels) {
        if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-')
            return false;
        if (!std::all_of(label.begin(), label.end(), [](char c) { return is_ascii_letter_or_digit(c) || c == '-'; }))
            return false;
    }
    return !std::all_of(labels.back().begin(), labels.back().end(), is_digit);
}

// The first character that has no place in a host name, worded for the log.
std::string first_stray_character(std::string_view address)
{
    for (const char c : address) {
        if (is_ascii_letter_or_digit(c) || c == '-' || c == '.')
            continue;
        if (c == ' ')
            return "a blank";
        if (is_control(c))
            return "a control character";
        // Not quoted like the characters below, because one byte of a UTF-8 sequence on its own
        // would be broken text in the message.
        if (static_cast<unsigned char>(c) >= 0x80)
            return "a letter outside ASCII (type the name's xn-- form)";
        return "\"" + std::string(1, c) + "\"";
    }
    return {};
}

// A name of host-name characters that breaks only the length limits: the advice about https://,
// port and path would not help.
std::optional<std::string> host_name_length_problem(std::string_view address)
{
    const bool host_name_characters = std::all_of(address.begin(), address.end(), [](char c) {
        return is_ascii_letter_or_digit(c) || c == '-' || c == '.';
    });
    if (!host_name_characters)
        return std::nullopt;
    if (address.size() > 253)
        return "is " + std::to_string(address.size()) + " characters long; a host name has at most 253";
    for (const std::string_view label : split(address, '.'))
        if (label.size() > 63)
            return "has a part of " + std::to_string(label.size()) + " characters (\"" +
                   std::string(label.substr(0, 20)) + "...\"); each part of a host name between dots has at most 63";
    return std::nullopt;
}

struct InvisibleCharacter {
    char32_t code;
    // Carries its article, as it is put straight after "holds ".
    std::string_view name;
};

// Characters that show as nothing or as a blank, and so pass unseen when a token or a password
// is pasted from a web page, a mail or a chat.
constexpr InvisibleCharacter invisible_characters[] = {
    {0x00A0, "a no-break space"},
    {0x00AD, "a soft hyphen"},
    {0x2007, "a figure space"},
    {0x200B, "a zero-width space"},
    {0x200C, "a zero-width non-joiner"},
    {0x200D, "a zero-width joiner"},
    {0x200E, "a left-to-right mark"},
    {0x200F, "a right-to-left mark"},
    {0x2028, "a line separator"},
    {0x2029, "a paragraph separator"},
    {0x202F, "a narrow no-break space"},
    {0x2060, "a word joiner"},
    {0xFEFF, "a byte-order mark"},
};

// Writes exactly four digits, from the highest down: 0x200B gives 2, 0, 0, B and so "U+200B". A
// table entry above 0xFFFF would lose its leading digits here.
std::string code_point_text(char32_t code)
{
    constexpr char digits[] = "0123456789ABCDEF";
    std::string text = "U+";
    for (int shift = 12; shift >= 0; shift -= 4)
        text += digits[(code >> shift) & 0xF];
    return text;
}

std::string with_please_correct(std::string sentence)
{
    return sentence + std::string(please_correct);
}

} // namespace

std::optional<std::string> invisible_character_problem(std::string_view text)
{
    // Counted in characters as the user sees them, not in bytes; a byte that starts no valid
    // sequence counts as one character of its own.
    std::size_t position = 0;
    for (std::size_t at = 0; at < text.size();) {
        ++position;
        // Moves at past the character it reads, the loop's only step forward. When it returns no
        // code point, the comparison below matches no entry.
        const std::optional<char32_t> code = next_code_point(text, at);
        for (const InvisibleCharacter& invisible : invisible_characters)
            if (code == invisible.code)
                return "holds " + std::string(invisible.name) + " (" + code_point_text(invisible.code) +
                       ") at character " + std::to_string(position);
    }
    return std::nullopt;
}

std::optional<std::string> control_character_problem(std::string_view text)
{
    // Only the first control character is reported, so a text with a tab before a line break is
    // said to hold a tab.
    const auto found = std::find_if(text.begin(), text.end(), is_control);
    if (found == text.end())
        return std::nullopt;
    if (*found == '\n' || *found == '\r')
        return "holds a line break";
    if (*found == '\0')
        return "holds a NUL character";
    if (*found == '\t')
        return "holds a tab";
    return "holds a control character";
}

std::optional<std::string> server_address_problem(std::string_view address)
{
    if (address.empty())
        return "is empty";
    // A pair of brackets with nothing inside is left to the checks below, which name "[" as the
    // stray character. An IPv6 address without brackets ends there too, with ":" named.
    if (address.front() == '[' && address.back() == ']' && address.size() > 2) {
        if (is_ipv6(address.substr(1, address.size() - 2)))
            return std::nullopt;
        return "is not an IPv6 address in brackets";
    }
    if (is_ipv4(address) || is_host_name(address))
        return std::nullopt;
    const std::string stray = first_stray_character(address);
    if (!stray.empty())
        return "holds " + stray + ", which has no place in a host name or an IP address";
    return "is not a host name, an IPv4 address or an IPv6 address in brackets";
}

std::optional<std::string> credential_problem(const RunCredentials& credentials)
{
    // Asked before the address check, which would call a pasted zero-width space a letter outside
    // ASCII; here it is named with its position.
    if (const auto problem = invisible_character_problem(credentials.server_dns))
        return with_please_correct("The server address " + *problem + "; type it again without it.");
    if (server_address_problem(credentials.server_dns))
        if (const auto problem = host_name_length_problem(credentials.server_dns))
            return "The server address " + *problem + "; check the name you typed." + std::string(please_correct);
    if (const auto problem = server_address_problem(credentials.server_dns))
        return "The server address " + *problem + "; give only the server's name or IP address, "
               "without https://, port or path." + std::string(please_correct);

    struct Secret {
        std::string_view field;
        const std::string& text;
    };
    const Secret fields[] = {
        {"API token", credentials.api_token},
        {"Zenthora Administrator name", credentials.admin_user},
        {"Zenthora Administrator password", credentials.admin_password},
    };
    // The messages give the field, the kind of character and at most its position, not the secret
    // itself, so keep the text out of any wording added here. An empty field passes both checks.
    for (const Secret& field : fields) {
        if (const auto problem = control_character_problem(field.text))
            return with_please_correct("The " + std::string(field.field) + " " + *problem +
                                       ", which cannot be passed on to the server; type or paste it again without it.");
        if (const auto problem = invisible_character_problem(field.text))
            return with_please_correct("The " + std::string(field.field) + " " + *problem +
                                       "; type it again without it.");
    }
    return std::nullopt;
}

} // namespace engine
