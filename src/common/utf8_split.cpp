#include "common/utf8_split.h"

namespace {

bool is_continuation(unsigned char byte)
{
    return (byte & 0xC0) == 0x80;
}

// The length of the sequence a first byte starts; 1 for ASCII and for bytes that start none.
std::size_t sequence_length(unsigned char lead)
{
    if ((lead & 0xE0) == 0xC0)
        return 2;
    if ((lead & 0xF0) == 0xE0)
        return 3;
    if ((lead & 0xF8) == 0xF0)
        return 4;
    return 1;
}

} // namespace

std::size_t whole_utf8_length(std::string_view text)
{
    // A sequence is at most four bytes: its first byte is among the last four, or it is cut by
    // nothing.
    for (std::size_t back = 1; back <= 4 && back <= text.size(); ++back) {
        const auto byte = static_cast<unsigned char>(text[text.size() - back]);
        if (is_continuation(byte))
            continue;
        return sequence_length(byte) > back ? text.size() - back : text.size();
    }
    return text.size();
}
