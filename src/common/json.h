// The JSON value type used throughout: members keep the order in which they were read or set,
// which the dashboard output and the bulk-move body rely on.
#pragma once

#include <nlohmann/json.hpp>

#include <string_view>

using Json = nlohmann::ordered_json;

// Thrown by refuse_deep_nesting, to stop a parse at the first level too deep.
struct JsonTooDeep {};

// A parser callback that throws JsonTooDeep when an array or object would open deeper than
// input_limits::max_nesting_depth, before anything of it is built. Copying, comparing and
// writing out a value recurse once per level, so a deeper value could overflow the stack.
bool refuse_deep_nesting(int depth, Json::parse_event_t event, Json& parsed);

// Text from outside the program (a server's answer, a run's record or journal read back)
// parsed with nesting bounded as above; a discarded value when it is not JSON or nests deeper.
Json parse_json_or_discarded(std::string_view text);
