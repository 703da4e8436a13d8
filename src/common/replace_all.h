// Every occurrence of one piece of text replaced by another.
#pragma once

#include <string>
#include <string_view>

// The text with every occurrence of from, left to right and not overlapping, replaced by to; what
// to brings in is not searched again. An empty from names nothing: the text comes back as it is.
// The text is copied once, so a large text with many occurrences takes time in its size only.
std::string replace_all(std::string_view text, std::string_view from, std::string_view to);
