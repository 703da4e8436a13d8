// The JSON value type used throughout: members keep the order in which they were read or set,
// which the dashboard output and the bulk-move body rely on.
#pragma once

#include <nlohmann/json.hpp>

using Json = nlohmann::ordered_json;
