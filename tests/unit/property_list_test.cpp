// CTest labels: plist (it reads or writes property lists, so it also runs against libplist 2.7)
// The property-list layer reads and writes the same whatever libplist release the build found:
// only XML and binary forms are read, trailing NULs after XML are ignored, dates count from 1970.
#include "common/property_list.h"
#include "common/property_list_json.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>
#include <string>

namespace {

// The literal is split before the final e, because that letter is a hex digit and would be drawn
// into the preceding escape.
const std::string xml_dictionary = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n"
                                   "<dict><key>name</key><string>Gr\xC3\xBC\xC3\x9F" "e</string></dict>\n</plist>\n";

// The binary sample is made from the XML one, so both hold the same content and the tests need no
// binary fixture. It relies on the parser and the binary writer both working.
std::string binary_dictionary()
{
    return property_list_binary(parse_property_list(xml_dictionary).get());
}

} // namespace

TEST(PropertyList, FormTable_OnlyXmlAndBinaryAreRead)
{
    struct Case {
        const char* name;
        // A std::string keeps its length, so rows made of NUL bytes, or ending in them, reach the
        // parser whole.
        std::string bytes;
        bool read;
    };
    // The binary form keeps its trailer at the end, so the row cut to 20 bytes still starts like a
    // property list but can no longer be read. The JSON and OpenStep rows are well formed in their
    // own notation and must be refused all the same.
    const Case cases[] = {
        {"XML", xml_dictionary, true},
        {"XML followed by NUL bytes", xml_dictionary + std::string(6, '\0'), true},
        {"binary", binary_dictionary(), true},
        {"binary cut short", binary_dictionary().substr(0, 20), false},
        {"JSON text", R"({"name": "Größe"})", false},
        {"JSON array", "[1, 2]", false},
        {"OpenStep text", "{ name = \"x\"; }", false},
        {"OpenStep array", "( a, b )", false},
        {"plain text", "this is not a property list", false},
        {"only NUL bytes", std::string(8, '\0'), false},
        {"empty", "", false},
        {"broken XML", "<plist version=\"1.0\"><dict><key>a</key></plist>", false},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        const PropertyList root = parse_property_list(row.bytes);
        // The parser and the JSON conversion must agree on each row: what one refuses, the other
        // may not accept.
        EXPECT_EQ(bool(root), row.read);
        EXPECT_EQ(property_list_to_json(row.bytes).has_value(), row.read);
    }
}

TEST(PropertyList, XmlWriter_Utf8TextTabIndentedAndReadBack)
{
    // Starting from the binary form means the layout checked below comes from the writer. The XML
    // sample itself has its dictionary on one line without tabs.
    const PropertyList root = parse_property_list(binary_dictionary());
    ASSERT_TRUE(root);
    const std::string xml = property_list_xml(root.get());
    EXPECT_TRUE(xml.starts_with("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n")) << xml;
    EXPECT_NE(xml.find("\n<dict>\n\t<key>name</key>\n\t<string>Gr\xC3\xBC\xC3\x9F" "e</string>\n</dict>\n"), std::string::npos)
        << xml;
    EXPECT_EQ(property_list_to_json(xml), Json::parse("{\"name\": \"Gr\xC3\xBC\xC3\x9F" "e\"}"));
}

TEST(PropertyList, DateTable_SecondsSince1970WhateverTheRelease)
{
    struct Case {
        const char* text;
        long long unix_seconds;
        const char* iso;
    };
    // The first row is the start of 2001, from which the binary format counts its dates. Its
    // 978307200 is the distance to 1970, so a result still counted from 2001 would show up as 0.
    // The second row needs a negative count, the third falls on a leap day, and the last must give
    // exactly 0.
    const Case cases[] = {
        {"2001-01-01T00:00:00Z", 978307200, "2001-01-01T00:00:00Z"},
        {"1969-07-20T20:17:40Z", -14182940, "1969-07-20T20:17:40Z"},
        {"2024-02-29T23:59:59Z", 1709251199, "2024-02-29T23:59:59Z"},
        {"1970-01-01T00:00:00Z", 0, "1970-01-01T00:00:00Z"},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.text);
        const std::string xml = std::string("<plist version=\"1.0\"><dict><key>when</key><date>") + row.text +
                                "</date></dict></plist>";
        const PropertyList root = parse_property_list(xml);
        ASSERT_TRUE(root);
        EXPECT_EQ(property_list_date_unix_seconds(plist_dict_get_item(root.get(), "when")), row.unix_seconds);
        // In JSON the date becomes text in the same form as in the XML, with whole seconds and a
        // closing Z.
        EXPECT_EQ(property_list_to_json(xml), Json({{"when", row.iso}}));
    }
}

// The smallest reals, subnormal ones included, keep every bit through XML and binary forms.
TEST(PropertyList, RealTable_ExtremeValuesSurviveBothForms)
{
    // denorm_min is about 5e-324, so a writer with a fixed number of decimals would turn it into
    // zero. 0.1 has no exact binary value and needs enough digits to find its way back to the same
    // double.
    const double values[] = {std::numeric_limits<double>::denorm_min(), -std::numeric_limits<double>::denorm_min(),
                             std::numeric_limits<double>::min(), std::numeric_limits<double>::max(), 0.1, -2.5e-10};
    for (const double value : values) {
        SCOPED_TRACE(value);
        const PropertyList written(plist_new_real(value));
        // The braced list keeps both texts alive until the loop ends.
        for (const std::string& form : {property_list_xml(written.get()), property_list_binary(written.get())}) {
            const PropertyList read = parse_property_list(form);
            ASSERT_TRUE(read) << form;
            // None of the values is zero, so a read that leaves this untouched fails the
            // comparison.
            double back = 0;
            plist_get_real_val(read.get(), &back);
            // Comparing bit patterns allows no rounding at all, not even in the last digit.
            EXPECT_EQ(std::bit_cast<uint64_t>(back), std::bit_cast<uint64_t>(value)) << form;
        }
    }
}

// What the library hands out is copied and given back to it: keys, texts and bytes arrive whole
// (a NUL inside data included), in the dictionary's own order, read or built.
TEST(PropertyList, DictionaryItemsTextAndData_CopiedWhole)
{
    // The keys are out of alphabetical order on purpose of the check: a sorted container would
    // return Alpha first.
    const PropertyList read = parse_property_list(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>"
        "<key>Zebra</key><string>Gr\xC3\xBC\xC3\x9F" "e</string><key>Alpha</key><data>AHgA</data>"
        "<key>Empty</key><dict/></dict>\n</plist>\n");
    ASSERT_TRUE(read);
    const auto items = property_list_dict_items(read.get());
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].first, "Zebra");
    EXPECT_EQ(property_list_text(items[0].second), "Gr\xC3\xBC\xC3\x9F" "e");
    EXPECT_EQ(items[1].first, "Alpha");
    // The length is given because the data starts with a NUL; built from the bare literal, the
    // expected string would be empty.
    EXPECT_EQ(property_list_data(items[1].second), std::string("\0x\0", 3));
    EXPECT_EQ(items[2].first, "Empty");
    EXPECT_TRUE(property_list_dict_items(items[2].second).empty());

    // A dictionary built in memory must keep its order of insertion too, here b before a, and an
    // empty string must come back as empty text.
    const PropertyList built(plist_new_dict());
    plist_dict_set_item(built.get(), "b", plist_new_string(""));
    plist_dict_set_item(built.get(), "a", plist_new_string("x"));
    const auto built_items = property_list_dict_items(built.get());
    ASSERT_EQ(built_items.size(), 2u);
    EXPECT_EQ(built_items[0].first, "b");
    EXPECT_EQ(property_list_text(built_items[0].second), "");
    EXPECT_EQ(built_items[1].first, "a");
}
