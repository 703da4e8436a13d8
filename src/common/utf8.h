// Reading UTF-8 one code point at a time, for the text forms that must treat each character on
// its own (escapes, cutting at a length) and must not trust text from outside to be valid.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

// The code point of the UTF-8 sequence at text[at], moving at past it. A byte that starts no
// valid sequence (a stray continuation byte, a cut or overlong sequence, a surrogate, a value
// above U+10FFFF) gives nothing and moves at past that one byte only.
std::optional<char32_t> next_code_point(std::string_view text, std::size_t& at);
