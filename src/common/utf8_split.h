// Text written in pieces, cut where a buffer happened to end: a UTF-8 character split between
// two pieces is passed on only once its last byte came, so that each piece converts whole.
#pragma once

#include <cstddef>
#include <string_view>

// How many leading bytes of the text end on a whole character: all of them, unless the text ends
// inside a character that more bytes would complete. Bytes that are no UTF-8 count as whole
// characters (a conversion replaces them).
std::size_t whole_utf8_length(std::string_view text);
