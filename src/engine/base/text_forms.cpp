#include "engine/base/text_forms.h"

#include "common/utf8.h"
#include "common/visible_text.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace engine {

namespace {

constexpr char32_t replacement_character = 0xFFFD;

void append_unicode_escape(std::string& out, unsigned unit)
{
    static constexpr char hex_digits[] = "0123456789abcdef";
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4)
        out += hex_digits[(unit >> shift) & 0xF];
}

void append_string(std::string& out, std::string_view text)
{
    out += '"';
    for (std::size_t at = 0; at < text.size();) {
        const auto byte = static_cast<unsigned char>(text[at]);
        if (byte < 0x80) {
            ++at;
            switch (byte) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            default:
                // DEL is a control character too and is escaped like the others.
                if (byte < 0x20 || byte == 0x7F)
                    append_unicode_escape(out, byte);
                else
                    out += static_cast<char>(byte);
            }
            continue;
        }
        // Text read by the JSON parser is always valid; a value built in code might not be, and
        // its bad bytes come out as U+FFFD one by one rather than as a broken escape.
        const char32_t code_point = next_code_point(text, at).value_or(replacement_character);
        if (code_point > 0xFFFF) {
            const char32_t offset = code_point - 0x10000;
            append_unicode_escape(out, 0xD800 + (offset >> 10));
            append_unicode_escape(out, 0xDC00 + (offset & 0x3FF));
        } else {
            append_unicode_escape(out, code_point);
        }
    }
    out += '"';
}

// The shortest digits that read back to the same double, laid out in fixed notation for
// decimal exponents from -4 to 15 and in exponent notation otherwise: 100.0, 0.0001, 1e-05,
// 1e+16, 1.5e+300.
std::string real_text(double value)
{
    // JSON has no form for these; a parsed file never holds them.
    if (!std::isfinite(value))
        return "null";

    char buffer[64];
    const auto result = std::to_chars(std::begin(buffer), std::end(buffer), value, std::chars_format::scientific);
    const std::string_view scientific(buffer, static_cast<std::size_t>(result.ptr - buffer));

    const bool negative = scientific.front() == '-';
    const std::size_t exponent_mark = scientific.find('e');
    std::string digits;
    for (char c : scientific.substr(negative ? 1 : 0, exponent_mark - (negative ? 1 : 0)))
        if (c != '.')
            digits += c;
    std::string_view exponent_text = scientific.substr(exponent_mark + 1);
    if (exponent_text.front() == '+')
        exponent_text.remove_prefix(1);
    int exponent = 0;
    std::from_chars(exponent_text.data(), exponent_text.data() + exponent_text.size(), exponent);

    std::string text = negative ? "-" : "";
    if (exponent < -4 || exponent >= 16) {
        text += digits.front();
        if (digits.size() > 1)
            text += "." + digits.substr(1);
        text += exponent < 0 ? "e-" : "e+";
        const int magnitude = std::abs(exponent);
        if (magnitude < 10)
            text += '0';
        text += std::to_string(magnitude);
    } else if (exponent >= 0) {
        const auto whole_digits = static_cast<std::size_t>(exponent) + 1;
        if (digits.size() <= whole_digits)
            text += digits + std::string(whole_digits - digits.size(), '0') + ".0";
        else
            text += digits.substr(0, whole_digits) + "." + digits.substr(whole_digits);
    } else {
        text += "0." + std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
    }
    return text;
}

void append_value(std::string& out, const Json& value)
{
    switch (value.type()) {
    case Json::value_t::object: {
        out += '{';
        bool first = true;
        for (const auto& [key, member] : value.items()) {
            if (!first)
                out += ", ";
            first = false;
            append_string(out, key);
            out += ": ";
            append_value(out, member);
        }
        out += '}';
        break;
    }
    case Json::value_t::array: {
        out += '[';
        bool first = true;
        for (const auto& element : value) {
            if (!first)
                out += ", ";
            first = false;
            append_value(out, element);
        }
        out += ']';
        break;
    }
    case Json::value_t::string:
        append_string(out, value.get_ref<const std::string&>());
        break;
    case Json::value_t::number_integer:
        out += std::to_string(value.get<std::int64_t>());
        break;
    case Json::value_t::number_unsigned:
        out += std::to_string(value.get<std::uint64_t>());
        break;
    case Json::value_t::number_float:
        out += real_text(value.get<double>());
        break;
    case Json::value_t::boolean:
        out += value.get<bool>() ? "true" : "false";
        break;
    case Json::value_t::null:
    case Json::value_t::discarded:
    case Json::value_t::binary:
        // Binary and discarded values never come out of a parsed file.
        out += "null";
        break;
    }
}

} // namespace

std::string dashboard_json_text(const Json& value)
{
    std::string text;
    append_value(text, value);
    return text;
}

std::string id_list_text(const Json& ids)
{
    std::string text = "[";
    for (const auto& id : ids) {
        if (text.size() > 1)
            text += ", ";
        text += id.is_string() ? "'" + shown_text(id.get<std::string>()) + "'" : id.dump();
    }
    return text + "]";
}

std::string log_value_text(const Json& value)
{
    if (value.is_null())
        return "None";
    return shown_text(value.is_string() ? value.get<std::string>() : value.dump());
}

std::string without_full_stop(std::string text)
{
    while (!text.empty() && (text.back() == '.' || text.back() == ' ' || text.back() == '\n'))
        text.pop_back();
    return text;
}

} // namespace engine
