// What the profile upload endpoint reads from a request: the file name of Content-Disposition
// and the profile's property list (binary or XML form).
#pragma once

#include "core/store.h"

#include <optional>
#include <string>
#include <string_view>

namespace sim {

// The file name of an "attachment" disposition: filename*=UTF-8''... when present (RFC 6266),
// else filename="..." with its backslash escapes undone, else a bare filename=token.
std::optional<std::string> disposition_file_name(std::string_view header);

// The profile's top-level keys; nothing when the body is not a property list whose root is a
// dictionary.
std::optional<ProfileUpload> parse_profile(std::string_view body);

} // namespace sim
