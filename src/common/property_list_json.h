// Property lists (binary or XML form) read into the program's JSON value type.
#pragma once

#include "common/json.h"

#include <optional>
#include <string_view>

// The property list in bytes as JSON: dictionaries become objects (in key order of the file),
// arrays arrays, strings, numbers and booleans themselves, dates ISO 8601 text in UTC and data
// base64 text. Nothing when the bytes are not a property list.
std::optional<Json> property_list_to_json(std::string_view bytes);
