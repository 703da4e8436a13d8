// Text forms that no library writes: the dashboard file's JSON text and the list form of the
// "Fileset and Profile IDs moved" log line.
#pragma once

#include "common/json.h"

#include <string>

namespace main_app {

// One line, ", " between items, ": " after keys, non-ASCII as \uXXXX, no final newline.
std::string dashboard_json_text(const Json& value);

// ['a1', 'b2', 130]: text in single quotes, numbers bare.
std::string id_list_text(const Json& ids);

// The value as the log shows it: "None" for a missing or null value.
std::string log_value_text(const Json& value);

} // namespace main_app
