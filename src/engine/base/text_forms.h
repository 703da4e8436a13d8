// Text forms that no library writes: the dashboard file's JSON text, the list form of the
// "Fileset and Profile IDs moved" log line, and a reason made into part of a sentence.
#pragma once

#include "common/json.h"

#include <string>

namespace engine {

// One line, ", " between items, ": " after keys, non-ASCII as \uXXXX, no final newline.
std::string dashboard_json_text(const Json& value);

// ['a1', 'b2', 130]: text in single quotes, numbers bare; each text cut and made visible as
// shown_text does.
std::string id_list_text(const Json& ids);

// The value as the log shows it: "None" for a missing or null value, a text or a long number cut
// and made visible (shown_text).
std::string log_value_text(const Json& value);

// A reason (an error's text, or a record's) without its trailing full stops, blanks and line
// breaks, to go inside a sentence.
std::string without_full_stop(std::string text);

} // namespace engine
