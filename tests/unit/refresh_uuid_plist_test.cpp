// CTest labels: plist (it reads or writes property lists, so it also runs against libplist 2.7)
#include "common/property_list.h"
#include "common/replace_all.h"
#include "engine/packs/refresh_uuid_plist.h"
#include "platform/file_io.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using engine::check_profile;
using engine::refresh_uuid_plist;
using test_support::TemporaryFolder;

namespace {

// ZT_FIXTURES_DIR has to come from the build as a string. Wrapping it in fs::path is what makes
// the slashes join paths, since two string literals have no such operator.
const fs::path profile_fixtures = fs::path(ZT_FIXTURES_DIR) / "profiles";
// Every entry of this folder is run by the real-world test, which also expects an exact count, so
// adding or removing a profile means changing that number too.
const fs::path realworld_profiles = fs::path(ZT_FIXTURES_DIR) / "realworld" / "profiles";

using Plist = PropertyList;

// The nodes reached through get() are borrowed from the tree, so keep the returned Plist alive for
// as long as any of them is in use. Callers test the result for truth before they rely on it.
Plist parse(const std::string& bytes)
{
    return parse_property_list(bytes);
}

// Uses EXPECT because the ASSERT macros return without a value and so need a void function. After
// a parse failure the test therefore goes on with an empty tree, and a caller that cannot cope
// with that asserts on the result again.
Plist read_plist(const fs::path& file)
{
    Plist root = parse(test_support::read_file(file));
    EXPECT_TRUE(root) << file << " does not parse";
    return root;
}

// Turns a node into a comparable string without ever failing. A missing node or one of another
// type becomes a marker, so callers can chain dictionary lookups without null checks and a
// mismatch shows up readably in the failure message.
std::string text(plist_t node)
{
    if (!node || plist_get_node_type(node) != PLIST_STRING)
        return "<not text>";
    uint64_t length = 0;
    const char* value = plist_get_string_ptr(node, &length);
    // The pointer belongs to the node, so the characters are copied here. That lets callers write
    // text(plist_dict_get_item(read_plist(file).get(), key)) and keep the result after the
    // temporary tree is gone. Building from the length rather than up to the first NUL keeps the
    // whole value.
    return {value, static_cast<std::size_t>(length)};
}

// Returns a borrowed node. For a missing array or an index past its end libplist answers null,
// which text() then reports as its marker.
plist_t payload(plist_t root, uint32_t index)
{
    return plist_array_get_item(plist_dict_get_item(root, "PayloadContent"), index);
}

bool is_lower_case_v4_uuid(const std::string& text)
{
    // The third group must start with 4 (the version) and the fourth with 8, 9, a or b (the
    // variant). Capitals fail, and because regex_match covers the whole string, so does any text
    // before or after the UUID. The expression is static so that it is compiled once.
    static const std::regex form("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
    return std::regex_match(text, form);
}


// Reading a file back keeps its key order, so the parsed dictionaries show the written order.
void expect_sorted_keys(plist_t node, const std::string& where = "")
{
    // Only dictionaries and arrays are descended into; any other node ends the recursion without a
    // check.
    if (plist_get_node_type(node) == PLIST_DICT) {
        const auto items = property_list_dict_items(node);
        std::vector<std::string> keys;
        for (const auto& [key, value] : items) {
            keys.push_back(key);
            expect_sorted_keys(value, where + "/" + key);
        }
        // std::string compares bytes as unsigned values, and for UTF-8 that gives the same order
        // as comparing code points, so no decoding is needed. At the top level the path is empty
        // and the message reads "keys of /".
        EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end())) << "keys of " << where << "/ not in code-point order";
    } else if (plist_get_node_type(node) == PLIST_ARRAY) {
        // The order of array elements is not judged, as it carries meaning. The walk only looks
        // for dictionaries inside them, adding the index to the path, as in "/PayloadContent/0".
        for (uint32_t index = 0; index < plist_array_get_size(node); ++index)
            expect_sorted_keys(plist_array_get_item(node, index), where + "/" + std::to_string(index));
    }
}

// Compares two trees value by value; paths in skip ("/PayloadUUID") are left to the caller.
void expect_same_values(plist_t expected, plist_t actual, const std::set<std::string>& skip,
                        const std::string& where = "")
{
    // Comes before the null check, so a skipped path may differ in type or even be absent, and
    // nothing below it is compared.
    if (skip.contains(where))
        return;
    // A failed ASSERT returns from this call only. The loop in the calling level carries on with
    // the next sibling, so one run can report several differences.
    ASSERT_TRUE(actual) << where << " is missing";
    const plist_type type = plist_get_node_type(expected);
    // The switch below reads both nodes with the getter for the expected type, so the types must
    // agree first. An integer 5 that came back as the text "5" stops here.
    ASSERT_EQ(type, plist_get_node_type(actual)) << "type of " << where;
    switch (type) {
    case PLIST_DICT: {
        const auto expected_items = property_list_dict_items(expected);
        // The loop below visits only the expected keys, so the size is what reveals an added one:
        // with a and b expected and a, b and c present, each lookup succeeds but 2 against 3
        // fails.
        EXPECT_EQ(expected_items.size(), plist_dict_get_size(actual)) << "size of " << where;
        // Looks values up by key instead of walking both dictionaries in step, because a refresh
        // writes the keys sorted and their positions may change.
        for (const auto& [key, value] : expected_items)
            expect_same_values(value, plist_dict_get_item(actual, key.c_str()), skip, where + "/" + key);
        break;
    }
    case PLIST_ARRAY:
        // Arrays are compared position by position, so with unequal sizes one lost element would
        // make each later pair differ. Stopping here leaves a single clear failure.
        ASSERT_EQ(plist_array_get_size(expected), plist_array_get_size(actual)) << "size of " << where;
        for (uint32_t index = 0; index < plist_array_get_size(expected); ++index)
            expect_same_values(plist_array_get_item(expected, index), plist_array_get_item(actual, index), skip,
                               where + "/" + std::to_string(index));
        break;
    case PLIST_REAL: {
        double left = 0;
        double right = 0;
        plist_get_real_val(expected, &left);
        plist_get_real_val(actual, &right);
        // Comparing the bit patterns is stricter than == for zeros, as it tells -0.0 from 0.0, and
        // it also lets a NaN match itself, which == never does.
        EXPECT_EQ(std::bit_cast<uint64_t>(left), std::bit_cast<uint64_t>(right))
            << where << ": " << left << " became " << right;
        break;
    }
    case PLIST_STRING:
        EXPECT_EQ(text(expected), text(actual)) << where;
        break;
    default:
        // Integers compare with their signedness, dates to the microsecond, data byte for byte.
        EXPECT_TRUE(plist_compare_node_value(expected, actual)) << where << " differs";
    }
}

// Spelled the way expect_same_values builds its paths. The list is narrow on purpose:
// "/PayloadContent/0/PayloadUUID" and "/PayloadContent/1/PayloadIdentifier" are absent, so a
// refresh that touched the first payload's own UUID or the second payload's identifier would fail.
const std::set<std::string> refreshed_paths{"/PayloadUUID", "/PayloadIdentifier", "/PayloadContent/0/PayloadIdentifier"};

// What a refresh must do to a profile read before it: the three changed values, and nothing else.
void expect_refreshed(plist_t before, plist_t after)
{
    const std::string old_uuid = text(plist_dict_get_item(before, "PayloadUUID"));
    const std::string new_uuid = text(plist_dict_get_item(after, "PayloadUUID"));
    EXPECT_TRUE(is_lower_case_v4_uuid(new_uuid)) << new_uuid;
    EXPECT_NE(old_uuid, new_uuid);
    // The expected identifier is worked out from the old one, since the new UUID is not known in
    // advance. An identifier without the old UUID in it must come out unchanged.
    EXPECT_EQ(replace_all(text(plist_dict_get_item(before, "PayloadIdentifier")), old_uuid, new_uuid),
              text(plist_dict_get_item(after, "PayloadIdentifier")));
    // The text searched for is again the profile's top-level UUID, not the PayloadUUID of the
    // payload itself.
    EXPECT_EQ(replace_all(text(plist_dict_get_item(payload(before, 0), "PayloadIdentifier")), old_uuid, new_uuid),
              text(plist_dict_get_item(payload(after, 0), "PayloadIdentifier")));
    // The skipped paths are the ones checked just above, so between them the two steps cover the
    // whole tree.
    expect_same_values(before, after, refreshed_paths);
}

// Lets one XML fixture serve as binary input too, so no second file has to be kept in step with
// it. The temporary tree lives until the conversion has returned.
std::string binary_form(const fs::path& xml_fixture)
{
    return property_list_binary(read_plist(xml_fixture).get());
}

// A refresh rewrites its file in place, so tests work on a copy and the fixtures stay as they are.
// The copy lies in the caller's folder, which must outlive the returned path. copy_file throws if
// the target exists, so a fixture can be copied into a folder only once.
fs::path copy_into(const TemporaryFolder& folder, const fs::path& fixture)
{
    const fs::path copy = folder.path() / fixture.filename();
    fs::copy_file(fixture, copy);
    return copy;
}

struct RefreshCase {
    const char* name;
    const char* fixture;
    // When true, the XML fixture is converted to a binary property list before it is written to
    // the temporary folder.
    bool binary_input;
    const char* top_identifier; // {new} stands for the new UUID
    const char* first_identifier;
    const char* second_identifier; // nullptr when the profile has one payload
};

// In the first row a new UUID N gives "com.example.wifi.N" and "com.example.wifi.N.payload", while
// the second payload keeps the old 5f3e0c1a... because only the first payload is updated. In the
// capitals row the first payload holds the same UUID in lower case and keeps it, so the search is
// case-sensitive. The last row makes sure an empty search text inserts nothing.
const RefreshCase refresh_cases[] = {
    {"identifier ends with the top-level UUID", "identifier_ends_with_uuid.mobileconfig", false,
     "com.example.wifi.{new}", "com.example.wifi.{new}.payload",
     "com.example.second.5f3e0c1a-9b7d-4e2f-8a6c-1d2e3f405162"},
    {"binary input", "identifier_ends_with_uuid.mobileconfig", true, "com.example.wifi.{new}",
     "com.example.wifi.{new}.payload", "com.example.second.5f3e0c1a-9b7d-4e2f-8a6c-1d2e3f405162"},
    {"UUID in capitals matches only capitals", "uuid_in_capitals.mobileconfig", false, "com.example.{new}",
     "com.example.5f3e0c1a-9b7d-4e2f-8a6c-1d2e3f405162.dock", nullptr},
    {"first payload holds its own UUID; every occurrence at the top is replaced",
     "first_payload_own_uuid.mobileconfig", false, "{new}.com.example.{new}",
     "com.example.settings.0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d", nullptr},
    {"empty PayloadUUID replaces nothing", "empty_payload_uuid.mobileconfig", false, "com.example.empty",
     "com.example.empty.payload", nullptr},
};

} // namespace

TEST(RefreshUuidPlist, FixtureTable_ReplacesOnlyTheTopLevelUuidInBothIdentifiers)
{
    for (const RefreshCase& row : refresh_cases) {
        SCOPED_TRACE(row.name);
        const TemporaryFolder folder;
        const fs::path source = profile_fixtures / row.fixture;
        const fs::path profile = folder.path() / row.fixture;
        test_support::write_file(profile, row.binary_input ? binary_form(source) : test_support::read_file(source));
        // Read from the XML source in both variants, so the binary row also proves that converting
        // the input loses no value.
        const Plist before = read_plist(source);

        refresh_uuid_plist(profile);

        const std::string written = test_support::read_file(profile);
        // Expected for the binary row as well: whatever form comes in, XML is written. The message
        // is cut to 60 characters to keep a failure readable.
        EXPECT_TRUE(written.starts_with("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n")) << written.substr(0, 60);
        const Plist after = parse(written);
        ASSERT_TRUE(after);
        // The UUID differs on each run, so it is taken from the result, checked for its form, and
        // then put in place of {new} in the expected texts.
        const std::string new_uuid = text(plist_dict_get_item(after.get(), "PayloadUUID"));
        EXPECT_TRUE(is_lower_case_v4_uuid(new_uuid)) << new_uuid;
        EXPECT_EQ(replace_all(row.top_identifier, "{new}", new_uuid),
                  text(plist_dict_get_item(after.get(), "PayloadIdentifier")));
        EXPECT_EQ(replace_all(row.first_identifier, "{new}", new_uuid),
                  text(plist_dict_get_item(payload(after.get(), 0), "PayloadIdentifier")));
        if (row.second_identifier) {
            EXPECT_EQ(row.second_identifier, text(plist_dict_get_item(payload(after.get(), 1), "PayloadIdentifier")));
        }
        // Inner PayloadUUIDs and every other member stay as they were.
        expect_same_values(before.get(), after.get(), refreshed_paths);
        expect_sorted_keys(after.get());
    }
}

TEST(RefreshUuidPlist, TwoRefreshes_GiveDifferentUuids)
{
    const TemporaryFolder folder;
    const fs::path profile = copy_into(folder, profile_fixtures / "identifier_ends_with_uuid.mobileconfig");
    refresh_uuid_plist(profile);
    // The first UUID has to be read before the second refresh overwrites the file.
    const std::string first = text(plist_dict_get_item(read_plist(profile).get(), "PayloadUUID"));
    refresh_uuid_plist(profile);
    const std::string second = text(plist_dict_get_item(read_plist(profile).get(), "PayloadUUID"));
    EXPECT_NE(first, second);
    // Shows that the refreshes chain: the second must find the UUID the first one wrote. Had the
    // first left the identifier behind, the second would have nothing to replace and the old
    // ending would remain.
    EXPECT_EQ("com.example.wifi." + second, text(plist_dict_get_item(read_plist(profile).get(), "PayloadIdentifier")));
}

TEST(RefreshUuidPlist, EveryValueType_SurvivesValueByValue_FromXmlAndBinary)
{
    const fs::path source = profile_fixtures / "all_value_types.mobileconfig";
    const Plist before = read_plist(source);
    // Both forms are compared with the same tree, and each pass gets its own folder so that no
    // output of the first can be mistaken for the second's.
    for (const bool binary : {false, true}) {
        SCOPED_TRACE(binary ? "binary input" : "XML input");
        const TemporaryFolder folder;
        const fs::path profile = folder.path() / "values.mobileconfig";
        test_support::write_file(profile, binary ? binary_form(source) : test_support::read_file(source));

        refresh_uuid_plist(profile);

        const std::string written = test_support::read_file(profile);
        const Plist after = parse(written);
        ASSERT_TRUE(after);
        expect_refreshed(before.get(), after.get());
        expect_sorted_keys(after.get());
        // UTF-8 text as it is, not character references; one tab per level.
        EXPECT_NE(written.find("Más Gerät redémarrera ☺ 😀 日本語"), std::string::npos);
        EXPECT_NE(written.find("\n\t<key>PayloadContent</key>\n\t<array>\n\t\t<dict>\n\t\t\t<key>"), std::string::npos);
    }
}

TEST(RefreshUuidPlist, NestedKeys_WrittenInCodePointOrder)
{
    const TemporaryFolder folder;
    const fs::path profile = copy_into(folder, profile_fixtures / "all_value_types.mobileconfig");
    refresh_uuid_plist(profile);
    const Plist after = read_plist(profile);
    std::vector<std::string> keys;
    for (const auto& [key, value] : property_list_dict_items(plist_dict_get_item(payload(after.get(), 0), "Nested")))
        keys.push_back(key);
    // By code point Z (5A) comes before _ (5F), a (61), b (62), Ä (C4) and é (E9). An order that
    // ignores case or follows a language would put Zeta or Ärger elsewhere.
    EXPECT_EQ((std::vector<std::string>{"Zeta", "_under", "a", "b", "Ärger", "é"}), keys);
}

// Public profiles as they are found, and with the quirks seen in the wild: trailing NUL bytes
// after the document, and a byte-order mark in front of it.
TEST(RefreshUuidPlist, RealWorldProfiles_PassTheCheckAndKeepEveryValue)
{
    struct Quirk {
        const char* name;
        std::string prefix;
        std::string suffix;
    };
    // The NUL suffix uses the count constructor because a literal of NULs would convert to an
    // empty string.
    const Quirk quirks[] = {
        {"as found", "", ""},
        {"trailing NULs", "", std::string(6, '\0')},
        {"byte-order mark", "\xEF\xBB\xBF", ""},
    };
    // Counted so that an empty or incomplete folder cannot let the test pass without having
    // checked anything.
    int profiles = 0;
    for (const auto& entry : fs::directory_iterator(realworld_profiles)) {
        ++profiles;
        const std::string original = test_support::read_file(entry.path());
        // Parsed without any quirk, so each variant is held against the plain document: the added
        // bytes must not change a value.
        const Plist before = parse(original);
        ASSERT_TRUE(before) << entry.path();
        for (const Quirk& quirk : quirks) {
            SCOPED_TRACE(entry.path().filename().string() + ", " + quirk.name);
            const TemporaryFolder folder;
            const fs::path profile = folder.path() / entry.path().filename();
            test_support::write_file(profile, quirk.prefix + original + quirk.suffix);

            // The check runs on the unrefreshed file, quirk included, since a refresh throws for
            // whatever the check reports.
            const auto problem = check_profile(profile);
            EXPECT_FALSE(problem) << (problem ? problem->problem : "");
            refresh_uuid_plist(profile);

            const Plist after = read_plist(profile);
            ASSERT_TRUE(after);
            expect_refreshed(before.get(), after.get());
            expect_sorted_keys(after.get());
        }
    }
    EXPECT_EQ(10, profiles);
}

namespace {

// The body is inserted as given, without escaping or validation, which is what allows a row to
// pass in broken XML.
std::string profile_xml(const std::string& body)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n" + body + "\n</plist>\n";
}

// Has just the members the check asks for, so removing any one makes it fail. The rows below cut
// out or swap exact substrings, so a change of spelling or spacing here must be repeated there;
// otherwise nothing is replaced and a row that expects a problem gets a good profile.
const std::string good_body = "<dict><key>PayloadUUID</key><string>5f3e0c1a-9b7d-4e2f-8a6c-1d2e3f405162</string>"
                              "<key>PayloadIdentifier</key><string>com.example</string>"
                              "<key>PayloadContent</key><array><dict><key>PayloadIdentifier</key>"
                              "<string>com.example.one</string></dict></array></dict>";

const char* const signed_problem =
    "is a signed profile, which cannot be read as a property list; put the unsigned profile in the pack "
    "instead (its UUID is renewed, so a signature could not stay valid)";

// Removes each exact occurrence of part. Cutting the key with "<string>com.example</string>" takes
// only the top-level identifier, because the payload's text goes on with ".one" before its closing
// tag.
std::string without(std::string text, const std::string& part)
{
    return replace_all(std::move(text), part, "");
}

} // namespace

TEST(CheckProfile, ShapeTable_NamesWhatIsMissing)
{
    struct ShapeCase {
        const char* name;
        std::string bytes;
        const char* problem; // nullptr: the profile passes
    };
    // The byte prefixes are built with an explicit length of 15. Without it the string would end
    // at the first NUL, which in the CMS data row would keep only two bytes. Each broken row
    // departs from a passing profile in one respect, so its message can be pinned to one rule.
    const ShapeCase cases[] = {
        {"complete XML profile", profile_xml(good_body), nullptr},
        {"complete binary profile", binary_form(profile_fixtures / "identifier_ends_with_uuid.mobileconfig"), nullptr},
        {"plain text", "this is not a profile", "is not a property list (neither XML nor binary)"},
        // Newer libplist releases read these forms too; a profile is never one of them.
        {"JSON text", R"({"PayloadUUID": "5f3e0c1a", "PayloadIdentifier": "com.example", "PayloadContent": []})",
         "is not a property list (neither XML nor binary)"},
        {"OpenStep text", "{ PayloadUUID = 5f3e0c1a; PayloadIdentifier = com.example; PayloadContent = (); }",
         "is not a property list (neither XML nor binary)"},
        {"XML followed by NUL bytes", profile_xml(good_body) + std::string(6, '\0'), nullptr},
        {"empty file", "", "is not a property list (neither XML nor binary)"},
        {"broken XML", profile_xml("<dict><key>PayloadUUID</key><string>x</dict"),
         "is not a property list (neither XML nor binary)"},
        {"signed profile", std::string("\x30\x82\x0b\x5e\x06\x09\x2a\x86\x48\x86\xf7\x0d\x01\x07\x02", 15) +
                               profile_xml(good_body),
         "is a signed profile, which cannot be read as a property list; put the unsigned profile in the pack "
         "instead (its UUID is renewed, so a signature could not stay valid)"},
        // Signed messages as a signing tool writes them, NUL bytes in their headers included.
        {"signed profile, definite length", test_support::read_file(profile_fixtures / "signed_der_length.mobileconfig"),
         signed_problem},
        {"signed profile, indefinite length",
         test_support::read_file(profile_fixtures / "signed_indefinite_length.mobileconfig"), signed_problem},
        // The same wrapper with the plain-data content type is no signed profile.
        {"CMS data message",
         std::string("\x30\x82\x00\x90\x06\x09\x2a\x86\x48\x86\xf7\x0d\x01\x07\x01", 15) +
             profile_xml(good_body),
         "holds a NUL character, which no property-list text may hold"},
        {"array at the top", profile_xml("<array><string>x</string></array>"),
         "is a property list, but not a dictionary at its top level"},
        {"no PayloadUUID",
         profile_xml(without(good_body, "<key>PayloadUUID</key><string>5f3e0c1a-9b7d-4e2f-8a6c-1d2e3f405162</string>")),
         "has no text PayloadUUID at its top level"},
        {"PayloadUUID not text",
         profile_xml(replace_all(good_body, "<string>5f3e0c1a-9b7d-4e2f-8a6c-1d2e3f405162</string>", "<integer>5</integer>")),
         "has no text PayloadUUID at its top level"},
        {"no top-level PayloadIdentifier",
         profile_xml(without(good_body, "<key>PayloadIdentifier</key><string>com.example</string>")),
         "has no text PayloadIdentifier at its top level"},
        {"no PayloadContent",
         profile_xml(without(good_body, "<key>PayloadContent</key><array><dict><key>PayloadIdentifier</key>"
                                        "<string>com.example.one</string></dict></array>")),
         "has no PayloadContent array with at least one payload"},
        {"empty PayloadContent",
         profile_xml(replace_all(good_body, "<array><dict><key>PayloadIdentifier</key><string>com.example.one</string></dict></array>",
                                 "<array/>")),
         "has no PayloadContent array with at least one payload"},
        {"PayloadContent a dictionary",
         profile_xml(replace_all(good_body, "<array><dict><key>PayloadIdentifier</key><string>com.example.one</string></dict></array>",
                                 "<dict><key>PayloadIdentifier</key><string>com.example.one</string></dict>")),
         "has no PayloadContent array with at least one payload"},
        {"first payload not a dictionary",
         profile_xml(replace_all(good_body, "<array><dict>", "<array><string>x</string><dict>")),
         "has a first PayloadContent element that is not a dictionary"},
        {"first payload without PayloadIdentifier",
         profile_xml(replace_all(good_body, "<key>PayloadIdentifier</key><string>com.example.one</string>",
                                 "<key>PayloadType</key><string>com.apple.dock</string>")),
         "has no text PayloadIdentifier in its first PayloadContent element"},
    };
    for (const ShapeCase& row : cases) {
        SCOPED_TRACE(row.name);
        const TemporaryFolder folder;
        // The name contains a space and sits in a temporary folder, so the expectations below show
        // that the report gives the bare file name, unaltered.
        const fs::path profile = folder.path() / "Dock settings.mobileconfig";
        test_support::write_file(profile, row.bytes);

        const auto problem = check_profile(profile);

        if (!row.problem) {
            // The message is evaluated only if the expectation fails, that is when problem holds a
            // value, so reading through it here is valid.
            EXPECT_FALSE(problem) << problem->problem;
            continue;
        }
        // Has to be an ASSERT because the next lines read through problem. A failure ends the
        // whole test, later rows included.
        ASSERT_TRUE(problem);
        EXPECT_EQ("Dock settings.mobileconfig", problem->file);
        EXPECT_EQ(row.problem, problem->problem);
        // The refresh refuses the same file with the same words and leaves it as it was.
        try {
            refresh_uuid_plist(profile);
            // Reached only if nothing was thrown. An exception of another type is not caught here
            // and fails the test through the framework.
            ADD_FAILURE() << "refresh accepted the file";
        } catch (const FileError& error) {
            EXPECT_EQ(std::string("Dock settings.mobileconfig ") + row.problem, error.what());
        }
        // Compares raw bytes, so even a rewrite with equal values would be noticed: the refusal
        // must come before anything is written.
        EXPECT_EQ(row.bytes, test_support::read_file(profile));
    }
}

// A binary profile whose top dictionary gives PayloadContent twice, an array and then a text (a
// fuzzer's find): libplist 2.2 reads both, finds the array and checked the profile good, while
// the rewritten copy kept the text and was no profile any more. Whatever a libplist release
// keeps of such a file, a profile the check lets through is refreshed into one that checks again.
TEST(CheckProfile, KeyGivenTwice_RefusedOrRefreshedIntoAGoodProfile)
{
    const TemporaryFolder folder;
    const fs::path profile = folder.path() / "Office.mobileconfig";
    fs::copy_file(profile_fixtures / "payload_content_twice.mobileconfig", profile);

    // Two outcomes are accepted, depending on what the libplist in use keeps: a refusal with
    // exactly this message, or a pass, after which the refreshed file has to pass again.
    if (const auto problem = check_profile(profile)) {
        EXPECT_EQ(problem->problem,
                  "has the key \"PayloadContent\" twice in one dictionary, so which value counts is unclear");
        return;
    }
    refresh_uuid_plist(profile);
    const auto problem = check_profile(profile);
    EXPECT_FALSE(problem) << problem->problem;
}

TEST(CheckProfile, MissingFile_CannotBeRead)
{
    const TemporaryFolder folder;
    // The temporary folder is new and nothing was put in it, so the file cannot exist. The check
    // must report this as a problem like the others and not throw.
    const auto problem = check_profile(folder.path() / "gone.mobileconfig");
    ASSERT_TRUE(problem);
    EXPECT_EQ("gone.mobileconfig", problem->file);
    EXPECT_EQ("cannot be read", problem->problem);
}
