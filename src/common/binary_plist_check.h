// A check of a binary property list's structure before the property-list library sees it. The
// library trusts the file: it follows object references without looking for cycles, copies a
// shared object once per reference (a few hundred bytes can expand to billions of nodes) and,
// in older versions, recurses once per nesting level.
#pragma once

#include <optional>
#include <string>
#include <string_view>

// Whether the bytes start like a binary property list ("bplist00").
bool is_binary_plist(std::string_view bytes);

// Why a binary property list must not be handed to the library, as the end of a sentence about
// the file ("is a damaged binary property list (...)"), or nothing when it is safe to parse.
std::optional<std::string> binary_plist_problem(std::string_view bytes);
