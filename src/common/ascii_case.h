// Host names, header names, identifiers and reserved device names compare without regard to
// ASCII letter case; other bytes, UTF-8 included, stay as they are.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>

inline char lower_ascii(char letter)
{
    return letter >= 'A' && letter <= 'Z' ? static_cast<char>(letter - 'A' + 'a') : letter;
}

inline std::string lower_ascii(std::string_view text)
{
    std::string folded(text);
    std::transform(folded.begin(), folded.end(), folded.begin(), [](char letter) { return lower_ascii(letter); });
    return folded;
}

inline bool equal_ignoring_ascii_case(std::string_view left, std::string_view right)
{
    return left.size() == right.size() && std::equal(left.begin(), left.end(), right.begin(), [](char a, char b) {
               return lower_ascii(a) == lower_ascii(b);
           });
}
