// Outside JSON read with its nesting bounded while it is built: what is taken comes out as the
// library's own parser builds it, and what is refused says why.
#include "common/input_limits.h"
#include "common/json.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string nested_arrays(int depth)
{
    return std::string(static_cast<std::size_t>(depth), '[') + std::string(static_cast<std::size_t>(depth), ']');
}

TEST(BoundedJson, TakenText_BuiltAsTheLibraryBuildsIt)
{
    const std::string texts[] = {
        R"({"b": 1, "a": [1, 2, {"c": null}], "d": "x"})",
        R"([[], [{}], {"k": [true, false, -7, 2.5]}, "tail"])",
        R"({"a": 1, "b": {"x": [1]}, "a": 3})", // a repeated name: the last value in the first place
        R"("\u00e9\ud83d\ude00 \"quoted\"")",
        "18446744073709551615",
        "-9223372036854775808",
        "[]",
        "{}",
        "null",
        nested_arrays(input_limits::max_nesting_depth),
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE(text.substr(0, 60));
        JsonRefusal why;
        const Json taken = parse_json_or_discarded(text, &why);
        ASSERT_FALSE(taken.is_discarded()) << why.text;
        EXPECT_EQ(taken.dump(), Json::parse(text).dump());
    }
}

TEST(BoundedJson, RefusedText_SaysWhy)
{
    struct Case {
        std::string text;
        JsonRefusal::Kind kind;
        std::string reason;
        std::size_t byte;
    };
    const Case cases[] = {
        {R"({"a": })", JsonRefusal::Kind::not_json, "is not JSON", 7},
        {"[1, 2", JsonRefusal::Kind::not_json, "is not JSON", 6}, // the end of the text is read as one more byte
        {"", JsonRefusal::Kind::not_json, "is not JSON", 1},
        {nested_arrays(input_limits::max_nesting_depth + 1), JsonRefusal::Kind::too_deep,
         "nests arrays and objects more than 256 levels deep", 0},
        {R"({"id": 18446744073709551616})", JsonRefusal::Kind::inexact_whole_number,
         "holds the whole number 18446744073709551616, too large to be kept exactly", 0},
        {"-9223372036854775809", JsonRefusal::Kind::inexact_whole_number,
         "holds the whole number -9223372036854775809, too large to be kept exactly", 0},
        {"[1e999]", JsonRefusal::Kind::number_too_large, "holds a number too large to be read", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 60));
        JsonRefusal why;
        EXPECT_TRUE(parse_json_or_discarded(c.text, &why).is_discarded());
        EXPECT_EQ(why.kind, c.kind);
        EXPECT_EQ(why.text, c.reason);
        EXPECT_EQ(why.byte, c.byte);
    }
}

TEST(BoundedJson, WholeNumbersOfAnySize_TakenWhenAsked)
{
    const Json taken = parse_json_or_discarded(R"({"n": 18446744073709551616, "m": 1.0e2})", nullptr, WholeNumbers::any);
    ASSERT_TRUE(taken.is_object());
    EXPECT_TRUE(taken["n"].is_number_float());
    EXPECT_DOUBLE_EQ(taken["n"].get<double>(), 18446744073709551616.0);
    EXPECT_DOUBLE_EQ(taken["m"].get<double>(), 100.0);
    // Nesting stays bounded either way.
    EXPECT_TRUE(parse_json_or_discarded(nested_arrays(100000), nullptr, WholeNumbers::any).is_discarded());
}

} // namespace
