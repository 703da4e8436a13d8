// Console text written in pieces: a character cut by the end of a piece waits for its last byte,
// and everything else is passed on at once.
#include "common/utf8_split.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct SplitCase {
    const char* name;
    std::string text;
    std::size_t whole;
};

TEST(WholeUtf8Length, CutCharactersWaitTheRestPassesOn)
{
    const SplitCase cases[] = {
        {"empty", "", 0},
        {"ASCII", "Jurgen", 6},
        {"two-byte letter whole", "J\xc3\xbc", 3},
        {"two-byte letter cut", "J\xc3", 1},
        {"three-byte character whole", "a\xe2\x80\xaf", 4},
        {"three-byte character cut after one byte", "a\xe2", 1},
        {"three-byte character cut after two bytes", "a\xe2\x80", 1},
        {"four-byte character whole", "\xf0\x9f\x98\x80", 4},
        {"four-byte character cut after three bytes", "x\xf0\x9f\x98", 1},
        {"only a first byte", "\xc3", 0},
        // Not UTF-8: passed on for the conversion to replace, never held back for ever.
        {"stray continuation bytes", "a\x80\x80\x80\x80\x80", 6},
        {"byte that starts no sequence", "a\xff", 2},
        {"line ending in a whole letter", "M\xc3\xbcller\n", 8},
    };
    for (const SplitCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(whole_utf8_length(c.text), c.whole);
    }
}

} // namespace
