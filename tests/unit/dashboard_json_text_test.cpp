// The one-line JSON text of a written dashboard, byte for byte.
#include "engine/base/text_forms.h"

#include "engine/passes/dashboard_repoint.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

struct TextCase {
    const char* name;
    std::string json;     // the value as a file might hold it
    std::string expected; // the bytes written
};

const TextCase text_cases[] = {
    {"non-ASCII text and keys", R"({"unit": "µs", "é": "€"})", R"({"unit": "\u00b5s", "\u00e9": "\u20ac"})"},
    {"above U+FFFF as a surrogate pair", R"(["😀", "x𝄞y"])", R"(["\ud83d\ude00", "x\ud834\udd1ey"])"},
    {"escapes of a standard writer", R"(["q\" b\\ n\n t\t r\r b\b f\f \u0001 \u001f \u007f /"])",
     R"(["q\" b\\ n\n t\t r\r b\b f\f \u0001 \u001f \u007f /"])"},
    {"escaped input comes out escaped the same way", R"(["\u00B5", "\/"])", R"(["\u00b5", "/"])"},
    {"nested objects and arrays", R"({"a":{"b":[1,{"c":[]}]},"d":{}})", R"({"a": {"b": [1, {"c": []}]}, "d": {}})"},
    {"members in the order read", R"({"z": 1, "a": 2, "m": 3})", R"({"z": 1, "a": 2, "m": 3})"},
    {"empty object", "{}", "{}"},
    {"empty array", "[]", "[]"},
    {"true, false and null", "[true, false, null]", "[true, false, null]"},
    {"integers stay integers", "[0, -5, 9223372036854775807, 18446744073709551615, -0]",
     "[0, -5, 9223372036854775807, 18446744073709551615, 0]"},
    {"reals in fixed form keep a digit after the point", "[100.0, 1e2, 7.0, 0.1, 123.456, -0.0, 1234567890123456.0]",
     "[100.0, 100.0, 7.0, 0.1, 123.456, -0.0, 1234567890123456.0]"},
    {"reals at the edges of fixed form", "[0.0001, 0.00012, 1e-05, 2.5e-5, 9999999999999998.0, 1e16]",
     "[0.0001, 0.00012, 1e-05, 2.5e-05, 9999999999999998.0, 1e+16]"},
    {"reals in exponent form use the shortest digits",
     "[1.5e300, 1.7976931348623157e308, 5e-324, 12345678901234567890.0, 1e22, -3.25e-7]",
     "[1.5e+300, 1.7976931348623157e+308, 5e-324, 1.2345678901234567e+19, 1e+22, -3.25e-07]"},
    {"indented file comes out on one line", "{\n  \"a\": [\n    1,\n    2\n  ],\n  \"b\": \"x\"\n}\n",
     R"({"a": [1, 2], "b": "x"})"},
};

TEST(DashboardJsonText, ParsedValue_WritesExpectedBytes)
{
    for (const auto& test_case : text_cases) {
        // All rows run even after a mismatch, so the trace is what ties a failure to its row.
        SCOPED_TRACE(test_case.name);
        EXPECT_EQ(engine::dashboard_json_text(Json::parse(test_case.json)), test_case.expected);
    }
}

TEST(DashboardJsonText, AnyValue_HasNoLineBreakAtAll)
{
    // The doubled backslash leaves a JSON escape in the input, so the parsed string holds a real
    // line break. Both that one and the layout breaks between tokens must be gone from the raw
    // output.
    const Json value = Json::parse("{\n \"a\": {\n  \"b\": [\n   \"line\\nbreak\"\n  ]\n }\n}\n");
    const std::string text = engine::dashboard_json_text(value);
    EXPECT_EQ(text.find('\n'), std::string::npos);
    EXPECT_EQ(text, R"({"a": {"b": ["line\nbreak"]}})");
}

TEST(DashboardJsonText, RealsAndIntegers_ReadBackToTheSameValues)
{
    const Json value = Json::parse(
        "[0.1, 0.2, 0.30000000000000004, 1e-07, 123456789.123, 3.141592653589793, 2e15, 4.35e16, 42]");
    const Json read_back = Json::parse(engine::dashboard_json_text(value));
    // A size mismatch has to stop the test here, since the loop indexes both arrays by the size of
    // the first.
    ASSERT_EQ(read_back.size(), value.size());
    for (std::size_t i = 0; i < value.size(); ++i) {
        // The type is checked apart from the value because a real such as 2e15 could come back as
        // an equal integer.
        EXPECT_EQ(read_back[i].type(), value[i].type()) << i;
        EXPECT_EQ(read_back[i], value[i]) << i;
    }
}

TEST(DashboardJsonText, InvalidUtf8BuiltInCode_WritesReplacementCharacter)
{
    const Json value = std::string("a\xC3") + "b\xFF";
    EXPECT_EQ(engine::dashboard_json_text(value), R"("a\ufffdb\ufffd")");
}

// Real dashboards carry targets that are query expressions, empty texts or no target at all;
// none of them names a query, so they come out with the same value, on one line.
TEST(DashboardJsonText, RealWorldDashboards_UnchangedByRepointingAndWrittenAsExpected)
{
    const std::filesystem::path dashboards = std::filesystem::path(ZT_FIXTURES_DIR) / "realworld" / "dashboards";
    const std::filesystem::path expected_texts = std::filesystem::path(ZT_FIXTURES_DIR) / "dashboard_text";
    int checked = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dashboards)) {
        SCOPED_TRACE(entry.path().filename().string());
        const Json original = Json::parse(test_support::read_file(entry.path()));
        // Repointing changes its argument in place, so the untouched original is kept for
        // comparison. The four ids are applied in turn to the same copy.
        Json dashboard = original;
        for (const long long file_id : {0LL, 1LL, 7LL, 130LL})
            engine::repoint_dashboard(dashboard, file_id, 999);
        EXPECT_EQ(dashboard, original);

        const std::string text = engine::dashboard_json_text(dashboard);
        // Each dashboard fixture needs an expected text under the same file name.
        EXPECT_EQ(text, test_support::read_file(expected_texts / entry.path().filename()));
        EXPECT_EQ(Json::parse(text), original);
        ++checked;
    }
    // With an empty directory the loop body would never run and the test would pass without
    // comparing anything.
    EXPECT_GE(checked, 2);
}

} // namespace
