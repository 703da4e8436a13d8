/*
 * Decodes one sequence per call: the first byte gives the length and the top bits, and the bytes
 * after it add six bits each. The caller must keep at below text.size(); every path moves it
 * forward, so a loop over the text ends.
 */
#include "common/utf8.h"

std::optional<char32_t> next_code_point(std::string_view text, std::size_t& at)
{
    const auto lead = static_cast<unsigned char>(text[at]);
    if (lead < 0x80) {
        ++at;
        return lead;
    }
    std::size_t length = 0;
    char32_t code_point = 0;
    char32_t smallest = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code_point = lead & 0x1F;
        smallest = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code_point = lead & 0x0F;
        smallest = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code_point = lead & 0x07;
        smallest = 0x10000;
    }
    if (length == 0 || at + length > text.size()) {
        ++at;
        return std::nullopt;
    }
    for (std::size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(text[at + i]);
        if ((next & 0xC0) != 0x80) {
            ++at;
            return std::nullopt;
        }
        // C3 BC: 3 shifted by six, with 0x3C added, is U+00FC.
        code_point = (code_point << 6) | (next & 0x3F);
    }
    // E0 80 80 decodes to 0, below 0x800, so it is refused as overlong.
    if (code_point < smallest || code_point > 0x10FFFF || (code_point >= 0xD800 && code_point <= 0xDFFF)) {
        ++at;
        return std::nullopt;
    }
    at += length;
    return code_point;
}
