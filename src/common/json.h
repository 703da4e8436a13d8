// The JSON value type used throughout: members keep the order in which they were read or set,
// which the dashboard output and the bulk-move body rely on.
#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <string>
#include <string_view>

using Json = nlohmann::ordered_json;

// Why outside text was not taken as JSON.
struct JsonRefusal {
    enum class Kind { not_json, too_deep, inexact_whole_number, number_too_large };
    Kind kind = Kind::not_json;
    std::string text; // "is not JSON", "nests arrays and objects more than 256 levels deep",
                      // "holds the whole number 18446744073709551616, too large to be kept exactly",
                      // "holds a number too large to be read"
    std::size_t byte = 0; // for text that is not JSON: the byte, counted from 1, where reading stopped
};

// Whether a whole number beyond 64 bits, which can only be read as an inexact floating-point
// number (written back as 1.8446744073709552e+19), refuses the text: an identifier is kept
// exactly or not at all, while a pack's own content may hold such a number as plain data.
enum class WholeNumbers { exact_only, any };

// Text from outside the program (a server's answer, a run's record or journal read back, a
// pack's file) parsed with nesting bounded by input_limits::max_nesting_depth as it is read, so
// nothing deeper is ever built (copying, comparing and writing out a value recurse once per
// level). A discarded value when the text is not JSON, nests deeper, holds a number no double
// holds (1e999), or, unless whole_numbers is any, a whole number beyond 64 bits; why, when given,
// then says which. The work grows with the text's length.
Json parse_json_or_discarded(std::string_view text, JsonRefusal* why = nullptr,
                             WholeNumbers whole_numbers = WholeNumbers::exact_only);

// Enough of a value from outside to see what it said (usually an error body), not a whole page:
// its JSON text on one line, bytes that are not UTF-8 replaced, cut to 300 characters.
std::string json_excerpt(const Json& value);
