// Free internal names for custom fields, and the rewrite of smart-group references to them.
#include "engine/passes/custom_field_names.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using engine::free_custom_field_name;
using engine::name_check;
using engine::rewrite_smart_group_text;

// Checks how a free internal name is found for a custom field and how a smart group's text is
// moved to the new name. `name_check` looks for an exact value under one key,
// `free_custom_field_name` tries the name and then numbered suffixes until one is free, and
// `rewrite_smart_group_text` replaces quoted names pair by pair. This helper builds the field
// lists for the first two from pairs of internal and display name. The printed traces are compared
// too, as they show the order in which candidates are tried.
Json fields(const std::vector<std::pair<std::string, std::string>>& names)
{
    // Starts as an array, because a default-made value is null and would stay null if no names
    // were given.
    Json list = Json::array();
    for (const auto& [field_name, display_name] : names)
        list.push_back({{"field_name", field_name}, {"display_name", display_name}});
    return list;
}

TEST(NameCheck, ListOfObjects_MatchesOnlyTheKeyExactly)
{
    // Three of the four entries cannot match "Asset_Tag" as an internal name: one lacks the key,
    // one is no object and one holds a number. The search has to pass over them without throwing.
    const Json list = Json::parse(R"([
        {"field_name": "Asset_Tag", "display_name": "Owner"},
        {"display_name": "No internal name"},
        "not an object",
        {"field_name": 7}
    ])");
    struct Case {
        std::string value;
        std::string key;
        bool found;
    };
    // The row for "7" goes with the number 7 in the list: a comparison that turned values into
    // text first would wrongly find it. The empty value must not match the entry that lacks the
    // key.
    const Case cases[] = {
        {"Asset_Tag", "field_name", true},
        {"asset_tag", "field_name", false}, // case counts
        {"Asset_Tag ", "field_name", false},
        {"Owner", "field_name", false},      // another key's value
        {"Owner", "display_name", true},     // the given key
        {"7", "field_name", false},          // a number is not the text
        {"", "field_name", false},
    };
    for (const auto& test_case : cases) {
        SCOPED_TRACE(test_case.value + " under " + test_case.key);
        EXPECT_EQ(name_check(list, test_case.value, test_case.key), test_case.found);
    }
}

TEST(NameCheck, AnyValue_TracesTheValueChecked)
{
    // Capturing has to begin before the call, or the trace would go to the real output.
    test_support::CapturedStdout captured;
    // The list is empty, so the trace cannot depend on a match or on any entry being looked at.
    name_check(Json::array(), "Asset_Tag", "field_name");
    EXPECT_EQ(captured.text(), "Check name conflict: \"Asset_Tag\"\n");
}

// The suffix number is shared by both names. With N and N_1 on the server, N and N_1 are tried and
// found taken, N_2 is free, and the display name "D" becomes "D 2" to go with it.
TEST(FreeCustomFieldName, ServerList_GivesFirstFreeSuffix)
{
    struct Case {
        const char* name;
        Json list;
        std::string expected_name;
        std::string expected_display_name;
    };
    // Two rows show that the internal name alone decides. A list with the display name "D" but no
    // N leaves both names as they are. When N is taken, the result is "D 1" even though another
    // field is already displayed as "D 1".
    const Case cases[] = {
        {"free name kept", fields({{"Other", "D"}}), "N", "D"},
        {"server has N", fields({{"N", "D"}}), "N_1", "D 1"},
        {"server has N and N_1", fields({{"N", "D"}, {"N_1", "D 1"}}), "N_2", "D 2"},
        {"a gap is filled", fields({{"N", "D"}, {"N_2", "D 2"}}), "N_1", "D 1"},
        {"display name never compared", fields({{"Other", "D"}, {"N_1", "Other"}}), "N", "D"},
        {"display name taken, internal free", fields({{"X", "D"}, {"Y", "D 1"}, {"N", "Z"}}), "N_1", "D 1"},
        {"internal name differs only in case", fields({{"n", "D"}}), "N", "D"},
        {"empty list", Json::array(), "N", "D"},
    };
    for (const auto& test_case : cases) {
        SCOPED_TRACE(test_case.name);
        const auto [name, display_name] = free_custom_field_name(test_case.list, "N", "D");
        EXPECT_EQ(name, test_case.expected_name);
        EXPECT_EQ(display_name, test_case.expected_display_name);
    }
}

// The pass keeps one set for all its files: a name added since the set was gathered is taken,
// and the set gives the same free names as the list it was gathered from.
TEST(FreeCustomFieldName, TakenNamesWithNamesAdded_AnswerAsTheListThatHoldsThem)
{
    struct Case {
        const char* name;
        Json list;
        // Names put into the set after it was built from `list`, as happens when an earlier file
        // of the same run has claimed them.
        std::vector<std::string> added;
        std::string expected_name;
    };
    const Case cases[] = {
        {"nothing added", fields({{"N", "D"}}), {}, "N_1"},
        {"N added to an empty list", Json::array(), {"N"}, "N_1"},
        {"N_1 added after the server's N", fields({{"N", "D"}}), {"N_1"}, "N_2"},
        {"another name added", fields({{"N", "D"}}), {"M"}, "N_1"},
    };
    for (const auto& test_case : cases) {
        SCOPED_TRACE(test_case.name);
        // The key tells the set which value of each entry to gather; here it is the internal name,
        // the one that has to be unique.
        engine::TakenNames taken(test_case.list, "field_name");
        // Grows beside the set with the same names, so that the two forms of
        // `free_custom_field_name` can be held against each other.
        Json grown = test_case.list;
        for (const auto& name : test_case.added) {
            taken.add(name);
            grown.push_back({{"field_name", name}, {"display_name", "D"}});
        }
        // `first` is the internal name; the display name follows the same suffix and is covered by
        // the test above.
        EXPECT_EQ(free_custom_field_name(taken, "N", "D").first, test_case.expected_name);
        EXPECT_EQ(free_custom_field_name(grown, "N", "D").first, test_case.expected_name);
    }
}

// Two names are taken, so three checks are traced: the two that fail and the one that finds N_2
// free.
TEST(FreeCustomFieldName, NameTaken_ChecksEachCandidateInTurn)
{
    test_support::CapturedStdout captured;
    free_custom_field_name(fields({{"N", "D"}, {"N_1", "D 1"}}), "N", "D");
    EXPECT_EQ(captured.text(), "Check name conflict: \"N\"\n"
                               "Check name conflict: \"N_1\"\n"
                               "Check name conflict: \"N_2\"\n");
}

TEST(RewriteSmartGroupText, QuotedNames_ReplacedAsWholeStringsOnly)
{
    struct Case {
        const char* name;
        std::string text;
        // Old and new names belong together by position: the first old name is replaced by the
        // first new one, and so on.
        std::vector<std::string> old_names;
        std::vector<std::string> new_names;
        std::string expected;
    };
    // A name counts as a reference when the quotes stand directly around it. In "N plus" a blank
    // follows the N and in "xN" a letter precedes it, so neither is touched. An object key in
    // quotes is replaced like a value, as the first row shows with `"N": 1`. The text is not
    // parsed, so the spacing and line ends around a name come through as they were.
    const Case cases[] = {
        {"whole JSON string replaced everywhere", R"({"a": "N", "b": ["N", "x"], "N": 1})", {"N"}, {"N_1"},
         R"({"a": "N_1", "b": ["N_1", "x"], "N_1": 1})"},
        {"name inside a longer string left alone", R"({"a": "N plus", "b": "xN", "c": "N_1"})", {"N"}, {"N_1"},
         R"({"a": "N plus", "b": "xN", "c": "N_1"})"},
        {"unquoted letters left alone", R"({"value": N})", {"N"}, {"N_1"}, R"({"value": N})"},
        {"unchanged name rewrites to itself", R"({"a": "N"})", {"N"}, {"N"}, R"({"a": "N"})"},
        {"empty old name skipped", R"({"a": ""})", {""}, {"N_1"}, R"({"a": ""})"},
        {"empty new name skipped", R"({"a": "N"})", {"N"}, {""}, R"({"a": "N"})"},
        {"no pairs leave the text as it was", " {\"a\": \"N\"}\r\n", {}, {}, " {\"a\": \"N\"}\r\n"},
        {"adjacent references", R"(["N","N"])", {"N"}, {"N_1"}, R"(["N_1","N_1"])"},
        // The pack defines N and N_1 on a server that has N: N becomes N_1, N_1 becomes N_2, and
        // the second pair also moves what the first pair wrote.
        {"pairs act on the running text", R"({"a": "N", "b": "N_1"})", {"N", "N_1"}, {"N_1", "N_2"},
         R"({"a": "N_2", "b": "N_2"})"},
        {"a later pair does not touch an earlier pair's result otherwise", R"({"a": "N", "b": "M"})",
         {"N", "M"}, {"N_1", "M_1"}, R"({"a": "N_1", "b": "M_1"})"},
        {"non-ASCII names", "{\"a\": \"Gerät\"}", {"Gerät"}, {"Gerät_1"}, "{\"a\": \"Gerät_1\"}"},
    };
    for (const auto& test_case : cases) {
        SCOPED_TRACE(test_case.name);
        EXPECT_EQ(rewrite_smart_group_text(test_case.text, test_case.old_names, test_case.new_names),
                  test_case.expected);
    }
}

// The text "{}" contains no name at all, and the second pair is empty on both sides. Both lines
// are still expected, so the trace reports the pairs given and not the replacements made.
TEST(RewriteSmartGroupText, EachPair_TracedEvenWhenSkipped)
{
    test_support::CapturedStdout captured;
    rewrite_smart_group_text("{}", {"N", ""}, {"N_1", ""});
    EXPECT_EQ(captured.text(),
              "Replace Smart Group references of Custom Field internal name \"N\" with \"N_1\"\n"
              "Replace Smart Group references of Custom Field internal name \"\" with \"\"\n");
}

} // namespace
