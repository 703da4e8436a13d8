// Damaged and hostile pack files, each once found by mutating the sample packs: every one is a
// preflight problem naming its file, found without building, copying or expanding the value.
#include "common/binary_plist_check.h"
#include "common/input_limits.h"
#include "common/property_list_check.h"
#include "common/property_list_json.h"
#include "engine/packs/pack_files.h"
#include "engine/passes/custom_fields.h"
#include "engine/passes/filesets_profiles.h"
#include "engine/passes/queries_dashboards.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace std::string_literals;
using engine::FileProblem;
using test_support::TemporaryFolder;

namespace {

// Three levels around "1" give "[[[1]]]". An object around the result adds a level, so 255 arrays
// inside one reach the limit of 256 exactly.
std::string nested_arrays(std::size_t levels, const std::string& inside = "")
{
    return std::string(levels, '[') + inside + std::string(levels, ']');
}

// Fills the bytes from the end, lowest first: 0x0102 at width 4 gives 00 00 01 02. A value too
// large for the width loses its high bytes without notice.
std::string big_endian(std::uint64_t value, unsigned width)
{
    std::string bytes(width, '\0');
    for (unsigned i = 0; i < width; ++i)
        bytes[width - 1 - i] = static_cast<char>((value >> (8 * i)) & 0xFF);
    return bytes;
}

// Binary property lists written object by object, references four bytes wide.
class BinaryPlist {
public:
    using Ref = std::uint64_t;

    // The count is in bytes, one per ASCII character. It comes from the string's size, so a NUL
    // inside the text is counted and written like other characters.
    Ref string(const std::string& text)
    {
        return add(marker(0x5, text.size()) + text);
    }
    Ref utf16(const std::u16string& text)
    {
        // The count is in 16-bit units, not bytes: a text of two units has the count 2 and takes 4
        // bytes after its marker.
        std::string object = marker(0x6, text.size());
        for (const char16_t unit : text)
            object += big_endian(unit, 2);
        return add(object);
    }
    Ref array(const std::vector<Ref>& items)
    {
        // References are written unchecked, so a test can name an object that is added later, the
        // array itself, or one that does not exist.
        std::string object = marker(0xA, items.size());
        for (const Ref item : items)
            object += big_endian(item, 4);
        return add(object);
    }
    Ref dict(const std::vector<std::pair<Ref, Ref>>& items)
    {
        std::string object = marker(0xD, items.size());
        // The format wants the references of all keys first and then those of the values in the
        // same order, hence two loops: the pairs (0, 1) and (2, 3) are written as 0 2 1 3.
        for (const auto& item : items)
            object += big_endian(item.first, 4);
        for (const auto& item : items)
            object += big_endian(item.second, 4);
        return add(object);
    }
    // The next reference add() will hand out, for objects that refer forward.
    Ref next() const { return objects_.size(); }
    // Takes the bytes as they stand, which lets a test add an object whose marker promises more
    // than follows. The reference returned is the object's index, counted from 0.
    Ref add(const std::string& encoded)
    {
        objects_.push_back(encoded);
        return objects_.size() - 1;
    }

    // Lays out the header, the objects, the offset table and the trailer. Neither top nor the
    // override is checked, so the trailer can be made to lie; an override of 0 means the true
    // count.
    std::string bytes(Ref top, std::uint64_t object_count_override = 0) const
    {
        std::string bytes = "bplist00";
        std::string offsets;
        for (const auto& object : objects_) {
            // Taken before the object is appended, so it is the position of the object's first
            // byte. The first offset is 8, just behind "bplist00".
            offsets += big_endian(bytes.size(), 4);
            bytes += object;
        }
        const std::uint64_t table = bytes.size();
        bytes += offsets;
        // Six filler bytes, then the width of an offset and the width of a reference. Both are 4
        // and must agree with the widths written in the table above and in array() and dict().
        bytes += std::string(6, '\0') + '\x04' + '\x04';
        bytes += big_endian(object_count_override ? object_count_override : objects_.size(), 8);
        // With the count, these make three fields of eight bytes, so the trailer has 6 + 2 + 24 =
        // 32 bytes.
        bytes += big_endian(top, 8) + big_endian(table, 8);
        return bytes;
    }

    static std::string marker(unsigned type, std::size_t count)
    {
        // The low four bits hold a count up to 14; 15 says that the count follows as an integer,
        // whose own marker 0x12 stands for 2^2 = 4 bytes. An array of 3 starts with A3, one of
        // 1000 with AF 12 00 00 03 E8.
        if (count < 15)
            return std::string(1, static_cast<char>(type << 4 | count));
        return std::string(1, static_cast<char>(type << 4 | 0xF)) + '\x12' + big_endian(count, 4);
    }

private:
    // A reference is an index into this list. Objects are only appended, so a reference once
    // handed out keeps its meaning.
    std::vector<std::string> objects_;
};

// Each array holds the next one twice: levels references, 2^levels nodes once copied out.
std::string doubling_arrays(int levels)
{
    BinaryPlist plist;
    BinaryPlist::Ref inner = plist.string("x");
    // Each round adds one small object but doubles what lies below. 16 levels unfold to 65,536
    // strings and 65,535 arrays, 131,071 values; 17 levels give 262,143, so the limit of 200,000
    // lies between them.
    for (int level = 0; level < levels; ++level)
        inner = plist.array({inner, inner});
    return plist.bytes(inner);
}

// One-element arrays, the outermost first in the file as a writer would put it.
std::string nested_binary_arrays(std::size_t levels)
{
    BinaryPlist plist;
    // next() is the index this array is about to get, so next() + 1 is the object after it. Three
    // levels give 0 holding 1, 1 holding 2, and the empty array 2. Writing level + 1 < levels
    // avoids the wrap of levels - 1 at zero, where one empty array still results.
    for (std::size_t level = 0; level + 1 < levels; ++level)
        plist.array({plist.next() + 1});
    plist.array({});
    return plist.bytes(0);
}

std::string nested_xml_arrays(std::size_t levels)
{
    // The plist element itself is not a level: 256 arrays inside it pass and 257 are refused.
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n";
    for (std::size_t level = 0; level < levels; ++level)
        xml += "<array>";
    for (std::size_t level = 0; level < levels; ++level)
        xml += "</array>";
    return xml + "\n</plist>\n";
}

// A profile the pass accepts, in binary form; a value of its payload can be given.
std::string binary_profile(const std::function<BinaryPlist::Ref(BinaryPlist&)>& payload_text = {})
{
    // Parts are added before what holds them, because a dictionary needs their references; the
    // root comes last and is passed as the top object. payload_text gets this same plist, so the
    // object it adds lands in the same file. Without a function the payload has no ButtonText.
    BinaryPlist plist;
    const auto identifier = plist.string("PayloadIdentifier");
    const auto payload =
        payload_text ? plist.dict({{identifier, plist.string("com.example.payload")},
                                   {plist.string("ButtonText"), payload_text(plist)}})
                     : plist.dict({{identifier, plist.string("com.example.payload")}});
    // One object referenced three times is legal sharing. A cycle check that refused an object
    // merely because it had been seen before would reject this profile.
    const auto shared = plist.string("shared text");
    const auto list = plist.array({shared, shared, shared});
    const auto root = plist.dict({{plist.string("PayloadUUID"), plist.string("6F1A5F5E-0000-4000-8000-000000000001")},
                                  {identifier, plist.string("com.example.profile")},
                                  {plist.string("PayloadContent"), plist.array({payload})},
                                  {plist.string("Shared"), list}});
    return plist.bytes(root);
}

using Check = std::vector<FileProblem> (*)(const engine::FolderListing&);

// One pack file and what the preflight must say about it. The file is written by a function and
// not held as bytes, so a file of 1 GiB needs no memory here.
struct FindingCase {
    std::string title;
    std::string file_name;
    std::function<void(const fs::path&)> write; // writes the file at the path given
    Check check;
    // Compared whole with the reported text, so a change of wording in a check has to be made here
    // too.
    std::string problem; // empty: the file passes
};

std::function<void(const fs::path&)> content(std::string bytes)
{
    // The closure owns the bytes, since it runs long after the argument of content() is gone.
    return [bytes = std::move(bytes)](const fs::path& file) { test_support::write_file(file, bytes); };
}

// A file of the given size that occupies no disk space.
std::function<void(const fs::path&)> sparse_file(std::uintmax_t size)
{
    return [size](const fs::path& file) {
        // The part added by resize_file() reads as zero bytes. A check that read the file before
        // asking for its size would have to take in the whole GiB.
        test_support::write_file(file, "[");
        fs::resize_file(file, size);
    };
}

const std::string too_deep = "nests arrays and objects more than 256 levels deep";
const std::string plist_too_deep = "is a property list nested more than 256 levels deep";
const std::string too_large = "is larger than 32 MiB, far more than a pack file needs";
constexpr std::uintmax_t mebibyte = 1024 * 1024;

// The cases pair a value at a limit with one just beyond it where they can: an object around 255
// arrays passes, around 256 it is refused. 1e999 is beyond a double, while 30 digits fit a double
// but no 64-bit integer, hence two different problems for the two ids.
std::vector<FindingCase> finding_cases()
{
    using engine::check_custom_field_files;
    using engine::check_fileset_profile_files;
    using engine::check_query_dashboard_files;
    // The 32 MiB of "[" are exactly at the size limit, so the file is refused for its depth; the
    // sparse file with one byte more is refused for its size.
    return {
        {"smart group 10,000 levels deep, then a second member (stack overflow copying the first)", "SG_deep.json",
         content(R"({"a": )" + nested_arrays(10'000) + R"(, "b": 1})"), check_custom_field_files, too_deep},
        {"smart group 100,000 levels deep", "SG_deep.json",
         content(R"({"a": )" + nested_arrays(100'000) + R"(, "b": 1})"), check_custom_field_files, too_deep},
        {"smart group exactly at the nesting limit", "SG_deep.json",
         content(R"({"a": )" + nested_arrays(255, "1") + "}"), check_custom_field_files, ""},
        {"smart group one level beyond the limit", "SG_deep.json",
         content(R"({"a": )" + nested_arrays(256, "1") + "}"), check_custom_field_files, too_deep},
        {"custom-field data_type of 100,000 nested arrays (stack overflow in the trace line)", "Deep.customfields",
         content(R"([{"field_name": "N", "display_name": "D", "data_type": )" + nested_arrays(100'000) + "}]"),
         check_custom_field_files, too_deep},
        {"query id 1e999 (uncaught out_of_range)", "IQ_Huge.json",
         content(R"({"id": 1e999, "name": "Q"})"), check_query_dashboard_files,
         "holds a number too large to be read"},
        {"query id -1e999", "IQ_Huge.json", content(R"({"id": -1e999, "name": "Q"})"),
         check_query_dashboard_files, "holds a number too large to be read"},
        {"query id of 30 digits, which reads as a real", "IQ_Long.json",
         content(R"({"id": 123456789012345678901234567890, "name": "Q"})"), check_query_dashboard_files,
         "has no whole-number \"id\""},
        {"binary profile whose arrays hold the next one twice, 26 levels (2^26 nodes)", "Bomb.mobileconfig",
         content(doubling_arrays(26)), check_fileset_profile_files,
         "is a binary property list that expands to more than 200000 values"},
        {"binary profile of 100,000 nested one-element arrays (recursive parser)", "Deep.mobileconfig",
         content(nested_binary_arrays(100'000)), check_fileset_profile_files, plist_too_deep},
        {"XML profile of 100,000 nested arrays", "Deep.mobileconfig", content(nested_xml_arrays(100'000)),
         check_fileset_profile_files, plist_too_deep},
        {"binary profile sharing values below the limits", "Shared.mobileconfig", content(binary_profile()),
         check_fileset_profile_files, ""},
        {"binary profile with a UTF-16 text holding a NUL (read past a copied text while writing XML)",
         "Nudge.mobileconfig",
         content(binary_profile([](BinaryPlist& plist) { return plist.utf16(u"G\0r\u00e4t aktualisieren"s); })),
         check_fileset_profile_files, "has a text holding a NUL character, which no profile text may hold"},
        {"binary profile with a UTF-16 text without NUL", "Nudge.mobileconfig",
         content(binary_profile([](BinaryPlist& plist) { return plist.utf16(u"Ger\u00e4t aktualisieren"); })),
         check_fileset_profile_files, ""},
        {"XML profile with a NUL inside its PayloadUUID (library assertion)", "Wifi.mobileconfig",
         content(std::string("<?xml version=\"1.0\"?><plist><dict><key>PayloadUUID</key><string>417E") + '\0' +
                 "41B</string></dict></plist>"),
         check_fileset_profile_files, "holds a NUL character, which no property-list text may hold"},
        {"custom-field file inflated to 1 GiB (read whole and parsed)", "Huge.customfields",
         sparse_file(1024 * mebibyte), check_custom_field_files, too_large},
        {"custom-field file just over the size limit", "Huge.customfields", sparse_file(32 * mebibyte + 1),
         check_custom_field_files, too_large},
        {"32 MiB of \"[\" (32 million arrays built)", "Open.customfields",
         content(std::string(32 * mebibyte, '[')), check_custom_field_files, too_deep},
        {"profile inflated to 1 GiB", "Huge.mobileconfig", sparse_file(1024 * mebibyte),
         check_fileset_profile_files, too_large},
    };
}

TEST(PackFileLimits, FuzzFindings_ArePreflightProblemsNamingTheFile)
{
    for (const auto& finding : finding_cases()) {
        SCOPED_TRACE(finding.title);
        TemporaryFolder collection;
        // A dashboard makes the queries' identifiers matter to the pass.
        test_support::write_file(collection.path() / "DR_Board.json", R"({"panels": []})");
        // Each case has a folder to itself, so a reported problem can come only from this file or
        // from the board above.
        finding.write(collection.path() / finding.file_name);

        const std::vector<FileProblem> problems = finding.check(engine::FolderListing(collection.path()));

        if (finding.problem.empty()) {
            // The message is evaluated only when the expectation fails, and then the list has a
            // front element.
            EXPECT_TRUE(problems.empty()) << problems.front().problem;
            continue;
        }
        // One problem exactly: a damaged file must not be reported by two checks. The assertion
        // also guards the two reads of problems[0] and ends the test for the cases that follow.
        ASSERT_EQ(problems.size(), 1u);
        EXPECT_EQ(problems[0].file, finding.file_name);
        EXPECT_EQ(problems[0].problem, finding.problem);
    }
}

TEST(PackFileLimits, DeepValueInAPass_EndsTheRunNamingCollectionAndFile)
{
    TemporaryFolder collection;
    const fs::path file = collection.path() / "Deep.customfields";
    // One bracket around 300 arrays makes 301 levels, well over the limit of 256.
    test_support::write_file(file, "[" + nested_arrays(300) + "]");
    try {
        engine::load_pack_json(file, "Wifi");
        // Reached when load_pack_json() returns instead of throwing, which would otherwise let the
        // test pass without a comparison.
        ADD_FAILURE() << "read";
    } catch (const std::exception& error) {
        // Here the problem text completes a sentence that begins with the collection and the file
        // name, whereas the preflight keeps file and problem in separate fields.
        EXPECT_EQ(std::string(error.what()), "Collection Wifi: Deep.customfields " + too_deep);
    }
}

struct BinaryCase {
    std::string title;
    std::string bytes;
    std::string problem; // empty: handed to the library, which reads it
};

// The blocks give each damaged list a BinaryPlist of its own, so references start at 0 again. The
// expected texts also fix which check speaks first when a list is wrong in two ways.
std::vector<BinaryCase> binary_cases()
{
    std::vector<BinaryCase> cases;
    {
        BinaryPlist plist;
        // Object 0 holds object 1, which does not exist until the next line; object 1 then holds
        // object 0, which closes the cycle.
        plist.array({1});
        plist.array({0});
        cases.push_back({"two arrays that hold each other", plist.bytes(0),
                         "is a binary property list whose object references form a cycle"});
    }
    {
        BinaryPlist plist;
        plist.array({0});
        cases.push_back({"an array that holds itself", plist.bytes(0),
                         "is a binary property list whose object references form a cycle"});
    }
    {
        BinaryPlist plist;
        plist.array({5});
        cases.push_back({"a reference to no object", plist.bytes(0),
                         "is a damaged binary property list (an object reference names no object)"});
    }
    {
        BinaryPlist plist;
        // The marker promises 1000 references, 4000 bytes, and one follows. That one names the
        // array itself, yet the expected problem is the length, so the count must be checked
        // before the references are followed.
        plist.add(BinaryPlist::marker(0xA, 1000) + big_endian(0, 4));
        cases.push_back({"an array counting more references than the file holds", plist.bytes(0),
                         "is a damaged binary property list (an array or dictionary runs past the object area)"});
    }
    {
        BinaryPlist plist;
        plist.string("x");
        cases.push_back({"a top object beyond the object count", plist.bytes(3),
                         "is a damaged binary property list (its trailer names no top object)"});
        // A count of 1000 would need an offset table of 4000 bytes, far more than the file has.
        cases.push_back({"an object count beyond the offset table", plist.bytes(0, 1'000),
                         "is a damaged binary property list (its offset table lies outside the file)"});
        // This count does not fit the file either, but the node limit is expected to answer, so it
        // has to be tested before the size of the table.
        cases.push_back({"an object count beyond the node limit", plist.bytes(0, 1ull << 40),
                         "is a binary property list that expands to more than 200000 values"});
        std::string cut = plist.bytes(0);
        // 30 bytes are fewer than the 32 of the trailer alone.
        cases.push_back({"a file cut inside its trailer", cut.substr(0, 30),
                         "is a damaged binary property list (it is too short to hold its trailer)"});
        std::string bad_offset = plist.bytes(0);
        // The string takes bytes 8 and 9, so its offset stands in bytes 10 to 13 as 00 00 00 08.
        // The change makes it 127, while the objects end at 10.
        bad_offset[13] = '\x7F'; // the last byte of the one offset, after "bplist00" and the string "x"
        cases.push_back({"an offset past the object area", bad_offset,
                         "is a damaged binary property list (an object's offset lies outside the object area)"});
    }
    cases.push_back({"shared references just under the node limit", doubling_arrays(16), ""});
    cases.push_back({"shared references just over the node limit", doubling_arrays(17),
                     "is a binary property list that expands to more than 200000 values"});
    cases.push_back({"nesting at the limit", nested_binary_arrays(256), ""});
    cases.push_back({"nesting one level beyond", nested_binary_arrays(257),
                     "is a property list nested more than 256 levels deep"});
    cases.push_back({"a profile sharing a string three times", binary_profile(), ""});
    // The explicit length 3 is needed: built from the literal alone, the string would end before
    // the NUL.
    cases.push_back({"an ASCII text holding a NUL",
                     binary_profile([](BinaryPlist& plist) { return plist.string(std::string("a\0b", 3)); }),
                     "has a text holding a NUL character, which no profile text may hold"});
    cases.push_back({"a UTF-16 text holding a NUL",
                     binary_profile([](BinaryPlist& plist) { return plist.utf16(u"\u00e4\0"s); }),
                     "has a text holding a NUL character, which no profile text may hold"});
    // The marker claims 5000 units, 10,000 bytes, and no text follows. The length must be checked
    // before the text is searched for a NUL.
    cases.push_back({"a UTF-16 text whose count runs past the object area",
                     binary_profile([](BinaryPlist& plist) { return plist.add(BinaryPlist::marker(0x6, 5000)); }),
                     "is a damaged binary property list (a text runs past the object area)"});
    // 0x43 marks three bytes of data. The ban on NUL holds for text objects and must not spread to
    // binary data.
    cases.push_back({"data may hold NUL bytes",
                     binary_profile([](BinaryPlist& plist) { return plist.add(std::string("\x43\0\0\0", 4)); }),
                     ""});
    return cases;
}

TEST(BinaryPlistCheck, DamagedAndHostileLists_RefusedBeforeTheLibrary_SoundOnesRead)
{
    for (const auto& c : binary_cases()) {
        SCOPED_TRACE(c.title);
        // The check for binary lists and the general one must give the same answer, and the
        // conversion must succeed exactly where they find nothing. value_or("") turns "no problem"
        // into the empty text of the case.
        EXPECT_EQ(binary_plist_problem(c.bytes).value_or(""), c.problem);
        EXPECT_EQ(property_list_problem(c.bytes).value_or(""), c.problem);
        EXPECT_EQ(property_list_to_json(c.bytes).has_value(), c.problem.empty());
    }
}

TEST(PropertyListCheck, TextForms_NestingCountedOutsideText)
{
    // The table says only whether a text is refused, not with which message, since nesting and NUL
    // characters are tested side by side.
    const struct {
        std::string title;
        std::string bytes;
        bool refused;
    } cases[] = {
        {"XML at the limit", nested_xml_arrays(256), false},
        {"XML beyond the limit", nested_xml_arrays(257), true},
        {"XML empty elements do not nest", "<plist>" + std::string(1000, ' ') + [] {
             // Builds 2000 empty elements in a row. A counter that took "<array/>" for an opening
             // tag would pass the limit of 256 here.
             std::string empty;
             for (int i = 0; i < 1000; ++i)
                 empty += "<array/><dict/>";
             return empty;
         }() + "</plist>", false},
        {"XML with a byte-order mark", "\xEF\xBB\xBF" + nested_xml_arrays(300), true},
        {"brackets beyond the limit", "(" + nested_arrays(300) + ")", true},
        {"brackets inside quoted text do not count", "{a = \"" + std::string(1000, '(') + "\";}", false},
        {"an escaped quote does not end the text", "{a = \"\\\"" + std::string(1000, '{') + "\";}", false},
        {"XML holding a raw NUL", std::string("<plist><string>a") + '\0' + "b</string></plist>", true},
        {"XML padded with NULs after its end", "<plist><string>a</string></plist>" + std::string(6, '\0'), false},
        {"XML referring to character 0", "<plist><string>a&#0;b</string></plist>", true},
        {"XML referring to character 0 in hexadecimal", "<plist><string>a&#x000;b</string></plist>", true},
        {"XML referring to other characters", "<plist><string>&#10;&#x20;&#;&#x;</string></plist>", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        // A NUL is refused inside a text, raw or as "&#0;" or "&#x000;", but accepted as padding
        // after the closing tag. References without digits, "&#;" and "&#x;", must not be read as
        // character 0.
        EXPECT_EQ(property_list_problem(c.bytes).has_value(), c.refused);
    }
}

} // namespace
