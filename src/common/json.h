// The JSON value type used throughout: members keep the order in which they were read or set,
// which the dashboard output and the bulk-move body rely on.
#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

using Json = nlohmann::ordered_json;

// Thrown by refuse_deep_nesting, to stop a parse at the first level too deep.
struct JsonTooDeep {};

// A parser callback that throws JsonTooDeep when an array or object would open deeper than
// input_limits::max_nesting_depth, before anything of it is built. Copying, comparing and
// writing out a value recurse once per level, so a deeper value could overflow the stack.
bool refuse_deep_nesting(int depth, Json::parse_event_t event, Json& parsed);

// Why outside text was not taken as JSON.
struct JsonRefusal {
    enum class Kind { not_json, too_deep, inexact_whole_number };
    Kind kind = Kind::not_json;
    std::string text; // "is not JSON", "nests arrays and objects more than 256 levels deep",
                      // "holds the whole number 18446744073709551616, too large to be kept exactly"
};

// Text from outside the program (a server's answer, a run's record or journal read back)
// parsed with nesting bounded as above; a discarded value when it is not JSON, nests deeper, or
// holds a whole number beyond 64 bits (which would be read as an inexact floating-point number
// and written back as 1.8446744073709552e+19: an identifier is kept exactly or not at all).
// why, when given, then says which.
Json parse_json_or_discarded(std::string_view text, JsonRefusal* why = nullptr);
