// Host names, header names and identifiers compare without regard to ASCII letter case; other
// bytes, UTF-8 included, stay as they are.
#pragma once

#include <string>
#include <string_view>

inline std::string lower_ascii(std::string_view text)
{
    std::string lower(text);
    for (char& letter : lower)
        if (letter >= 'A' && letter <= 'Z')
            letter = static_cast<char>(letter - 'A' + 'a');
    return lower;
}
