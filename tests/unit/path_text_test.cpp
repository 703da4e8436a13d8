/*
 * Checks that turning a name into a path and back loses nothing, for UTF-8 bytes and for QString
 * alike. Each table row holds one name in both spellings; the loop builds a path from the UTF-8
 * one, reads it back as both kinds of text, and builds it again from the QString.
 */
#include "common/path_text.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

struct NameCase {
    const char* name;
    const char* utf8;
    QString qt;
};

// UTF-8 literals spelled as bytes, so the table does not depend on the source's encoding.
const NameCase name_cases[] = {
    {"ASCII", "Zenthora Uploader", QStringLiteral("Zenthora Uploader")},
    {"Latin letters", "S\xC3\xA9" "curit\xC3\xA9.zip", QStringLiteral("S\u00E9curit\u00E9.zip")},
    {"capital umlaut", "\xC3\x84rger", QStringLiteral("\u00C4rger")},
    {"outside every Western code page", "\xE6\x97\xA5\xE6\x9C\xAC.zip", QStringLiteral("\u65E5\u672C.zip")},
    {"outside the basic plane", "pack \xF0\x9F\x98\x80", QString::fromUtf8("pack \xF0\x9F\x98\x80")},
};

} // namespace

TEST(PathText, NameTable_RoundTripsThroughUtf8AndQt)
{
    for (const NameCase& row : name_cases) {
        SCOPED_TRACE(row.name);
        const fs::path path = fs::path("base") / utf8_to_path(row.utf8);

        EXPECT_EQ(row.utf8, file_name_utf8(path));
        // The joining operator supplies the separator, and the UTF-8 text is expected to show it
        // as a forward slash.
        EXPECT_EQ(std::string("base/") + row.utf8, path_to_utf8(path));
        EXPECT_EQ(row.qt, path_to_qstring(path.filename()));
        EXPECT_EQ(path, fs::path("base") / qstring_to_path(row.qt));
        EXPECT_TRUE(path.filename() == utf8_to_path(row.utf8));
    }
}

TEST(PathText, EmptyPath_IsEmptyText)
{
    EXPECT_EQ("", path_to_utf8({}));
    EXPECT_TRUE(path_to_qstring({}).isEmpty());
    EXPECT_TRUE(utf8_to_path("").empty());
}
