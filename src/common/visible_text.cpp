/*
 * Makes text fit to display by stepping through it with next_code_point and either copying or
 * escaping what each step yields. shown_text cuts before it escapes, while visible_line sets the
 * line's own breaks aside and escapes the rest. Invalid UTF-8 stops none of them, since a bad byte
 * is one step of its own.
 */
#include "common/visible_text.h"

#include "common/utf8.h"

#include <algorithm>

namespace {

constexpr char hex_digits[] = "0123456789abcdef";

void append_byte_escape(std::string& out, unsigned char byte)
{
    out += "\\x";
    out += hex_digits[byte >> 4];
    out += hex_digits[byte & 0xF];
}

void append_code_point_escape(std::string& out, char32_t code_point)
{
    out += "\\u";
    // Four digits are enough, as the code points acts_on_the_line picks all lie below 0x10000;
    // U+202E gives the digits 2, 0, 2, e from the top down.
    for (int shift = 12; shift >= 0; shift -= 4)
        out += hex_digits[(code_point >> shift) & 0xF];
}

void append_ascii(std::string& out, unsigned char byte)
{
    switch (byte) {
    case '\n': out += "\\n"; return;
    case '\r': out += "\\r"; return;
    case '\t': out += "\\t"; return;
    default:
        if (byte < 0x20 || byte == 0x7F)
            append_byte_escape(out, byte);
        else
            out += static_cast<char>(byte);
    }
}

// Characters above ASCII that a terminal or a text view obeys rather than shows.
bool acts_on_the_line(char32_t code_point)
{
    return (code_point >= 0x80 && code_point <= 0x9F) || code_point == 0x2028 || code_point == 0x2029 ||
           (code_point >= 0x202A && code_point <= 0x202E) || (code_point >= 0x2066 && code_point <= 0x2069);
}

bool is_plain_ascii(char c)
{
    const auto byte = static_cast<unsigned char>(c);
    return byte >= 0x20 && byte < 0x7F;
}

} // namespace

std::string visible_text(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        // Runs of printable ASCII, most of any text, go over whole: a traced answer can be
        // tens of megabytes.
        const auto plain_end = std::find_if_not(text.begin() + static_cast<std::ptrdiff_t>(at), text.end(),
                                                [](char c) { return is_plain_ascii(c); });
        const auto plain_end_at = static_cast<std::size_t>(plain_end - text.begin());
        out.append(text.substr(at, plain_end_at - at));
        at = plain_end_at;
        if (at == text.size())
            break;
        // next_code_point moves at, so the start is kept for copying the whole sequence. After a
        // bad byte at has moved by one, and the bytes behind it are tried afresh.
        const std::size_t start = at;
        const auto byte = static_cast<unsigned char>(text[at]);
        const std::optional<char32_t> code_point = next_code_point(text, at);
        if (!code_point)
            append_byte_escape(out, byte);
        else if (*code_point < 0x80)
            append_ascii(out, byte);
        else if (acts_on_the_line(*code_point))
            append_code_point_escape(out, *code_point);
        else
            out.append(text.substr(start, at - start));
    }
    return out;
}

std::string cut_text(std::string_view text, std::size_t longest)
{
    // Every character takes at least one byte: a text no longer in bytes needs no count.
    if (text.size() <= longest)
        return std::string(text);
    std::size_t at = 0;
    for (std::size_t kept = 0; kept < longest && at < text.size(); ++kept)
        next_code_point(text, at);
    // More bytes than longest need not mean more characters: with longest 3, "üü" has four bytes
    // but two characters and comes back whole.
    if (at == text.size())
        return std::string(text);
    std::size_t more = 0;
    // Counts with its own position, so that at still marks the cut.
    for (std::size_t rest = at; rest < text.size(); ++more)
        next_code_point(text, rest);
    return std::string(text.substr(0, at)) + "...(" + std::to_string(more) + " more characters)";
}

std::string shown_text(std::string_view text)
{
    // Cutting first means no escape is split and the limit counts original characters; the result
    // can be longer than the limit, as one ESC becomes four characters.
    return visible_text(cut_text(text));
}

std::string visible_line(std::string_view line)
{
    // A line that is empty or all line breaks finds nothing, and min turns that into its size,
    // leaving an empty body.
    const std::size_t body_start = std::min(line.find_first_not_of('\n'), line.size());
    std::size_t body_end = line.size();
    // For "\nA\nB\n" the body is the three characters from A to B, and only the break between them
    // is escaped. The comparison with body_start keeps a lone "\n" from being written twice.
    if (body_end > body_start && line[body_end - 1] == '\n')
        --body_end;
    return std::string(line.substr(0, body_start)) + visible_text(line.substr(body_start, body_end - body_start)) +
           std::string(line.substr(body_end));
}
