/*
 * Pins down replace_all with a table of short texts and one long text: it works from left to
 * right, does not search its own insertions again and changes nothing when from is empty.
 */
#include "common/replace_all.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct ReplaceCase {
    const char* name;
    std::string text;
    std::string from;
    std::string to;
    std::string expected;
};

// In "aaa" the first two letters become b and the search goes on behind them, so the last a stays:
// "ba".
const ReplaceCase replace_cases[] = {
    {"every occurrence", "\"cf_a\" and \"cf_a\"", "\"cf_a\"", "\"cf_a_1\"", "\"cf_a_1\" and \"cf_a_1\""},
    {"none", "nothing here", "cf_a", "cf_b", "nothing here"},
    {"the replacement holds what it replaces", "a-a", "a", "aa", "aa-aa"},
    {"occurrences side by side", "aaaa", "aa", "b", "bb"},
    {"overlapping occurrences, left first", "aaa", "aa", "b", "ba"},
    {"to nothing", "x-y-z", "-", "", "xyz"},
    {"at both ends", "ABmidAB", "AB", "", "mid"},
    {"empty from names nothing", "unchanged", "", "X", "unchanged"},
    {"empty text", "", "a", "b", ""},
};

} // namespace

TEST(ReplaceAll, CaseTable)
{
    for (const ReplaceCase& row : replace_cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(replace_all(row.text, row.from, row.to), row.expected);
    }
}

TEST(ReplaceAll, ManyOccurrencesInALargeText_EveryOneReplaced)
{
    std::string text;
    std::string expected;
    // The text grows from 600,000 to 1,100,000 characters, so moving the rest of it at every hit
    // would be slow.
    for (int index = 0; index < 100'000; ++index) {
        text += "\"old\",";
        expected += "\"new_name\",";
    }
    EXPECT_EQ(replace_all(text, "\"old\"", "\"new_name\""), expected);
}
