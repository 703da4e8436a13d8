#include "engine/packs/signed_profile.h"

#include <cstddef>

namespace engine {

namespace {

// OBJECT IDENTIFIER 1.2.840.113549.1.7.2, tag and length included.
constexpr std::string_view signed_data_oid = "\x06\x09\x2A\x86\x48\x86\xF7\x0D\x01\x07\x02";

constexpr unsigned char sequence_tag = 0x30;
constexpr unsigned char long_form = 0x80; // set in the first length byte: the count of length bytes follows
constexpr std::size_t most_length_bytes = 4; // a profile of 4 GiB or more is refused as too large anyway

// How many bytes the SEQUENCE's length takes, or 0 for a length no signed profile has.
std::size_t length_size(unsigned char first)
{
    if ((first & long_form) == 0)
        return 1;
    const std::size_t following = first & ~long_form; // 0: indefinite length
    return following <= most_length_bytes ? 1 + following : 0;
}

} // namespace

bool is_signed_profile(std::string_view bytes)
{
    if (bytes.size() < 2 || static_cast<unsigned char>(bytes[0]) != sequence_tag)
        return false;
    const std::size_t length = length_size(static_cast<unsigned char>(bytes[1]));
    if (length == 0 || 1 + length > bytes.size())
        return false;
    return bytes.substr(1 + length).starts_with(signed_data_oid);
}

} // namespace engine
