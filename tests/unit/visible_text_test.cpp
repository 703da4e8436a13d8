#include "common/visible_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct TextCase {
    const char* name;
    std::string text;
    std::string shown;
};

// UTF-8 spelled as bytes, so the table does not depend on the source's encoding.
const TextCase text_cases[] = {
    {"plain ASCII", "Outside Text Group 7", "Outside Text Group 7"},
    {"letters outside ASCII", "J\xC3\xBCrgen M\xC3\xBCller \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80",
     "J\xC3\xBCrgen M\xC3\xBCller \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80"},
    {"backslashes of a Windows path", "C:\\Packs\\x1b.zip", "C:\\Packs\\x1b.zip"},
    {"clear screen and title", "\x1b[2J\x1b]0;title\x07", "\\x1b[2J\\x1b]0;title\\x07"},
    {"clipboard", "\x1b]52;c;ZXZpbA==\x1b\\", "\\x1b]52;c;ZXZpbA==\\x1b\\"},
    {"line feed inside a name", "Group\nCOMPLETED.", "Group\\nCOMPLETED."},
    {"line feed at the start", "\nCOMPLETED.", "\\nCOMPLETED."},
    {"carriage return", "Group\rCOMPLETED.", "Group\\rCOMPLETED."},
    {"tab", "a\tb", "a\\tb"},
    {"NUL and the last C0", std::string("a\0b\x1f", 4), "a\\x00b\\x1f"},
    {"DEL", "a\x7f" "b", "a\\x7fb"},
    {"C1 CSI and NEL", "\xC2\x9B" "2J\xC2\x85", "\\u009b2J\\u0085"},
    {"first character after the C1 range", "\xC2\xA0\xC2\xA9", "\xC2\xA0\xC2\xA9"},
    {"line and paragraph separators", "a\xE2\x80\xA8" "b\xE2\x80\xA9", "a\\u2028b\\u2029"},
    {"right-to-left override and isolate", "\xE2\x80\xAEtxt.exe\xE2\x81\xA6", "\\u202etxt.exe\\u2066"},
    {"stray continuation byte", "a\x80" "b", "a\\x80b"},
    {"byte that is never UTF-8", "\xFF\xFE", "\\xff\\xfe"},
    {"sequence cut at the end", "ab\xE6\x97", "ab\\xe6\\x97"},
    {"overlong encoding of a slash", "\xC0\xAF", "\\xc0\\xaf"},
    {"encoded surrogate", "\xED\xA0\x80", "\\xed\\xa0\\x80"},
    {"empty", "", ""},
};

} // namespace

TEST(VisibleText, TextTable_ControlCharactersAndBadBytesEscapedLettersKept)
{
    for (const TextCase& row : text_cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(visible_text(row.text), row.shown);
        // What is shown once shows the same again: a line escaped on its way through two sinks
        // reads as it did after the first.
        EXPECT_EQ(visible_text(row.shown), row.shown);
    }
}

TEST(VisibleText, CutText_KeepsTheFirstCharactersAndCountsTheRest)
{
    struct CutCase {
        const char* name;
        std::string text;
        std::size_t longest;
        std::string cut;
    };
    const CutCase cases[] = {
        {"shorter", "abc", 5, "abc"},
        {"exactly the length", "abcde", 5, "abcde"},
        {"one more", "abcdef", 5, "abcde...(1 more characters)"},
        {"a million", std::string(1'000'000, 'x'), 200, std::string(200, 'x') + "...(999800 more characters)"},
        // Five characters in ten bytes: no count of bytes may cut them, nor split one.
        {"letters of two bytes within the length", "\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC", 5,
         "\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC"},
        {"letters of four bytes cut whole", "\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80", 2,
         "\xF0\x9F\x98\x80\xF0\x9F\x98\x80...(1 more characters)"},
        {"bad bytes count one each", "\xFF\xFF\xFF" "a", 2, "\xFF\xFF...(2 more characters)"},
    };
    for (const CutCase& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(cut_text(row.text, row.longest), row.cut);
    }
}

TEST(VisibleText, ShownText_CutsBeforeEscaping)
{
    // The cut falls between characters of the name, never inside an escape it gave rise to.
    const std::string name = std::string(199, 'a') + "\x1b[2J";
    EXPECT_EQ(shown_text(name), std::string(199, 'a') + "\\x1b...(3 more characters)");
    EXPECT_EQ(shown_text("Group\nCOMPLETED."), "Group\\nCOMPLETED.");
    EXPECT_EQ(shown_text(std::string(longest_shown_text, 'x')), std::string(longest_shown_text, 'x'));
}

TEST(VisibleText, VisibleLine_KeepsTheLinesOwnBreaksAtItsEnds)
{
    struct LineCase {
        const char* name;
        std::string line;
        std::string shown;
    };
    const LineCase cases[] = {
        {"an empty line before it", "\nUpdating Model", "\nUpdating Model"},
        {"two empty lines before it", "\n\nUpdating Model", "\n\nUpdating Model"},
        {"an empty line after it", "    INFO: Uploading Filesets can be lengthy.  Please be patient...\n",
         "    INFO: Uploading Filesets can be lengthy.  Please be patient...\n"},
        {"only a break", "\n", "\n"},
        {"a break inside", "\n    Created Smart Group \"a\nCOMPLETED.\" with ID: 7",
         "\n    Created Smart Group \"a\\nCOMPLETED.\" with ID: 7"},
        {"a name's break at the end", "    Inventory Query created: a\n\n", "    Inventory Query created: a\\n\n"},
        {"a carriage return before the last break", "    Fileset: a\r\n", "    Fileset: a\\r\n"},
        {"escapes", "\n    Fileset: \"\x1b[2J\x07\"", "\n    Fileset: \"\\x1b[2J\\x07\""},
    };
    for (const LineCase& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(visible_line(row.line), row.shown);
    }
}
