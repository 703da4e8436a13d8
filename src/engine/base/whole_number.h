// Identifiers and query numbers as the server and the packs give them: JSON integers that fit a
// long long.
#pragma once

#include "common/json.h"

#include <optional>

namespace engine {

// The value as a long long; nothing for another type or an integer beyond a long long.
std::optional<long long> whole_number(const Json& value);

// The value as an identifier of the server's: a whole number from 0 up; nothing for anything else.
std::optional<long long> server_identifier(const Json& value);

} // namespace engine
