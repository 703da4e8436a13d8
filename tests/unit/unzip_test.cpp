// Extraction of collection packs: hostile and odd archives made here with libzip, on both hosts.
#include "engine/packs/member_path.h"
#include "engine/packs/unzip.h"
#include "support/test_support.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <map>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using engine::ArchiveError;
using engine::collection_folder_name;
using engine::unzip_file;
using test_support::TemporaryFolder;

namespace {

enum class Kind { file, folder, symlink };
enum class Encoding { utf8_flag, cp437_no_flag };

// The defaults let a row give just a name and content for an ordinary file with a UTF-8 name.
struct Member {
    std::string name;
    std::string content;
    Kind kind = Kind::file;
    Encoding encoding = Encoding::utf8_flag;
};

// Writes an archive with the members in the given stored order. Names are passed to libzip as
// bytes: with the UTF-8 flag set, or as code page 437 without it.
void write_archive(const fs::path& path, const std::vector<Member>& members)
{
    int code = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    ASSERT_NE(archive, nullptr) << code;
    for (const auto& member : members) {
        // The flag tells libzip how to read the name's bytes. In code page 437 the byte 0x82
        // stands for é, which the extraction has to give back as UTF-8.
        const zip_flags_t encoding = member.encoding == Encoding::utf8_flag ? ZIP_FL_ENC_UTF_8 : ZIP_FL_ENC_CP437;
        zip_int64_t index = -1;
        if (member.kind == Kind::folder) {
            index = zip_dir_add(archive, member.name.c_str(), encoding);
        } else {
            // The last argument, 0, leaves the buffer with the caller: libzip does not copy it and
            // reads it when the archive is closed, so the members must stay alive and unchanged
            // until zip_close below.
            zip_source_t* source = zip_source_buffer(archive, member.content.data(), member.content.size(), 0);
            index = zip_file_add(archive, member.name.c_str(), source, encoding | ZIP_FL_OVERWRITE);
        }
        ASSERT_GE(index, 0) << member.name << ": " << zip_strerror(archive);
        if (member.kind == Kind::symlink) {
            // 0120777 is the Unix mode of a symbolic link with all permission bits set. ZIP keeps
            // the mode in the upper 16 bits of the external attributes, hence the shift; the
            // member's content is the link's target.
            const zip_uint32_t link_mode = 0120777;
            ASSERT_EQ(zip_file_set_external_attributes(archive, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX,
                                                       link_mode << 16),
                      0);
        }
    }
    ASSERT_EQ(zip_close(archive), 0);
}

// Every entry under root, by relative path: file content, or "<folder>"; links show as "<link>".
std::map<std::string, std::string> tree_of(const fs::path& root)
{
    std::map<std::string, std::string> tree;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        const std::string relative = fs::relative(entry.path(), root).generic_string();
        // The link test comes first because is_directory follows links: a link to a folder would
        // otherwise be listed as a folder.
        if (entry.is_symlink())
            tree[relative] = "<link>";
        else if (entry.is_directory())
            tree[relative] = "<folder>";
        else
            tree[relative] = test_support::read_file(entry.path());
    }
    return tree;
}

// One archive and what its extraction must produce. The host, "macos" or "windows", picks the
// naming rules, whatever system runs the test.
struct ExtractionCase {
    std::string title;
    std::string host;
    std::vector<Member> members;
    // The name unzip_file returns: the first stored member, decoded to UTF-8 but not cleaned, even
    // when that member itself is skipped.
    std::string first_member;
    // What collection_folder_name makes of first_member: the first step left after cleaning, or an
    // empty string when nothing is left, as for "../".
    std::string collection;
    // Everything under the test's folder afterwards, apart from the pack itself; paths relative
    // to the folder that holds extracted, so a file that escaped would show up here.
    std::map<std::string, std::string> tree;
};

std::vector<ExtractionCase> extraction_cases()
{
    // Parent steps are dropped, not resolved: "Pack/../../up.txt" becomes Pack/up.txt, and on
    // Windows "Pack:1/x:\..\y.txt" becomes Pack_1/x_/y.txt, with x_ still there. On Windows
    // trailing dots and blanks go as well, so "..." vanishes as a step, and a device name gets an
    // underscore in front. For that the part before the first dot counts, without its trailing
    // blank: "lpt9 .txt" becomes "_lpt9 .txt", while COM10 and LPT stay as they are.
    return {
        {"ordinary pack, stored order kept",
         "macos",
         {{"Wifi/", "", Kind::folder}, {"Wifi/a.customfields", "[1]"}, {"Wifi/sub/b.json", "{}"}},
         "Wifi/",
         "Wifi",
         {{"extracted/Wifi", "<folder>"},
          {"extracted/Wifi/a.customfields", "[1]"},
          {"extracted/Wifi/sub", "<folder>"},
          {"extracted/Wifi/sub/b.json", "{}"}}},
        {"parent steps are dropped",
         "macos",
         {{"../../escape.txt", "x"}, {"Pack/../../up.txt", "y"}, {"Pack/./here.txt", "z"}},
         "../../escape.txt",
         "escape.txt",
         {{"extracted/escape.txt", "x"},
          {"extracted/Pack", "<folder>"},
          {"extracted/Pack/up.txt", "y"},
          {"extracted/Pack/here.txt", "z"}}},
        {"root and empty steps are dropped",
         "macos",
         {{"/Root//abs.txt", "a"}, {"//double.txt", "d"}},
         "/Root//abs.txt",
         "Root",
         {{"extracted/Root", "<folder>"}, {"extracted/Root/abs.txt", "a"}, {"extracted/double.txt", "d"}}},
        {"macOS host keeps backslashes, drive letters and reserved characters",
         "macos",
         {{"C:\\Pack\\a.txt", "1"}, {"P/what?<>|\"*:.txt", "2"}},
         "C:\\Pack\\a.txt",
         "C:\\Pack\\a.txt",
         {{"extracted/C:\\Pack\\a.txt", "1"}, {"extracted/P", "<folder>"}, {"extracted/P/what?<>|\"*:.txt", "2"}}},
        {"Windows host drops a drive prefix and splits at backslashes",
         "windows",
         {{"C:\\Pack\\a.txt", "1"}, {"D:/Pack/b.txt", "2"}, {"..\\..\\up.txt", "3"}},
         "C:\\Pack\\a.txt",
         "Pack",
         {{"extracted/Pack", "<folder>"},
          {"extracted/Pack/a.txt", "1"},
          {"extracted/Pack/b.txt", "2"},
          {"extracted/up.txt", "3"}}},
        {"Windows host drops a network prefix",
         "windows",
         {{"\\\\server\\share\\Pack\\n.txt", "n"}, {"//host/share/m.txt", "m"}},
         "\\\\server\\share\\Pack\\n.txt",
         "Pack",
         {{"extracted/Pack", "<folder>"}, {"extracted/Pack/n.txt", "n"}, {"extracted/m.txt", "m"}}},
        {"Windows host replaces reserved characters",
         "windows",
         {{"Pack:1/what?<>|\"*.txt", "r"}, {"Pack:1/x:\\..\\y.txt", "s"}},
         "Pack:1/what?<>|\"*.txt",
         "Pack_1",
         {{"extracted/Pack_1", "<folder>"},
          {"extracted/Pack_1/what______.txt", "r"},
          {"extracted/Pack_1/x_", "<folder>"},
          {"extracted/Pack_1/x_/y.txt", "s"}}},
        {"Windows host removes trailing dots and blanks from every step",
         "windows",
         {{"Pack. /notes.txt.", "n"}, {"Pack/sub ./a. . ", "a"}, {"Pack/.../b.txt", "b"}},
         "Pack. /notes.txt.",
         "Pack",
         {{"extracted/Pack", "<folder>"},
          {"extracted/Pack/notes.txt", "n"},
          {"extracted/Pack/sub", "<folder>"},
          {"extracted/Pack/sub/a", "a"},
          {"extracted/Pack/b.txt", "b"}}},
        {"Windows host makes device names harmless, any case, any extension",
         "windows",
         {{"CON/nul", "1"}, {"CON/Aux.json", "2"}, {"CON/com1.tar.gz", "3"}, {"CON/lpt9 .txt", "4"},
          {"CON/prn.", "5"}, {"CON/Console.txt", "6"}, {"CON/COM10", "7"}, {"CON/LPT", "8"}},
         "CON/nul",
         "_CON",
         {{"extracted/_CON", "<folder>"},
          {"extracted/_CON/_nul", "1"},
          {"extracted/_CON/_Aux.json", "2"},
          {"extracted/_CON/_com1.tar.gz", "3"},
          {"extracted/_CON/_lpt9 .txt", "4"},
          {"extracted/_CON/_prn", "5"},
          {"extracted/_CON/Console.txt", "6"},
          {"extracted/_CON/COM10", "7"},
          {"extracted/_CON/LPT", "8"}}},
        {"macOS host keeps trailing dots, blanks and device names",
         "macos",
         {{"Pack./CON", "c"}, {"Pack./x. ", "x"}},
         "Pack./CON",
         "Pack.",
         {{"extracted/Pack.", "<folder>"}, {"extracted/Pack./CON", "c"}, {"extracted/Pack./x. ", "x"}}},
        {"code page 437 name without the UTF-8 flag",
         "macos",
         {{"Caf\x82/men\x81.txt", "cp", Kind::file, Encoding::cp437_no_flag}},
         "Caf\xc3\xa9/men\xc3\xbc.txt",
         "Caf\xc3\xa9",
         {{"extracted/Caf\xc3\xa9", "<folder>"}, {"extracted/Caf\xc3\xa9/men\xc3\xbc.txt", "cp"}}},
        {"UTF-8 name with the flag",
         "macos",
         {{"Na\xc3\xafve \xe6\x97\xa5\xe6\x9c\xac/f.txt", "u"}},
         "Na\xc3\xafve \xe6\x97\xa5\xe6\x9c\xac/f.txt",
         "Na\xc3\xafve \xe6\x97\xa5\xe6\x9c\xac",
         {{"extracted/Na\xc3\xafve \xe6\x97\xa5\xe6\x9c\xac", "<folder>"},
          {"extracted/Na\xc3\xafve \xe6\x97\xa5\xe6\x9c\xac/f.txt", "u"}}},
        {"symbolic link member becomes a file holding the link text",
         "macos",
         {{"Pack/link", "../../../etc/passwd", Kind::symlink}, {"Pack/other.txt", "o"}},
         "Pack/link",
         "Pack",
         {{"extracted/Pack", "<folder>"},
          {"extracted/Pack/link", "../../../etc/passwd"},
          {"extracted/Pack/other.txt", "o"}}},
        {"first member under __MACOSX names the collection but is not extracted",
         "macos",
         {{"__MACOSX/Pack/._a.txt", "meta"}, {"Pack/a.txt", "a"}, {"__MACOSX/", "", Kind::folder}},
         "__MACOSX/Pack/._a.txt",
         "__MACOSX",
         {{"extracted/Pack", "<folder>"}, {"extracted/Pack/a.txt", "a"}}},
        {"first member a top-level file",
         "macos",
         {{"readme.txt", "r"}, {"Pack/a.txt", "a"}},
         "readme.txt",
         "readme.txt",
         {{"extracted/readme.txt", "r"}, {"extracted/Pack", "<folder>"}, {"extracted/Pack/a.txt", "a"}}},
        {"two top-level folders are both extracted",
         "macos",
         {{"First/a.txt", "1"}, {"Second/b.txt", "2"}},
         "First/a.txt",
         "First",
         {{"extracted/First", "<folder>"},
          {"extracted/First/a.txt", "1"},
          {"extracted/Second", "<folder>"},
          {"extracted/Second/b.txt", "2"}}},
        {"member names that clean to nothing are skipped",
         "macos",
         {{"../", "", Kind::folder}, {"./..", ""}, {"P/x.txt", "x"}},
         "../",
         "",
         {{"extracted/P", "<folder>"}, {"extracted/P/x.txt", "x"}}},
        {"a member larger than one chunk arrives whole",
         "macos",
         {{"Big/blob.bin", std::string(1024 * 1024 + 7, '\x5a')}},
         "Big/blob.bin",
         "Big",
         {{"extracted/Big", "<folder>"}, {"extracted/Big/blob.bin", std::string(1024 * 1024 + 7, '\x5a')}}},
    };
}

TEST(UnzipFile, HostileAndOddArchives_LandInsideExtractedOnly)
{
    for (const auto& c : extraction_cases()) {
        SCOPED_TRACE(c.title);
        TemporaryFolder folder;
        // This folder holds nothing but extracted, and the pack lies beside it. A file that climbs
        // one level shows up as an extra entry in the tree; one that climbs two levels leaves work
        // and is noticed because its expected entry is missing.
        const fs::path work = folder.path() / "work";
        fs::create_directories(work / "extracted");
        const fs::path pack = folder.path() / "pack.zip";
        write_archive(pack, c.members);

        EXPECT_EQ(unzip_file(pack, work / "extracted", c.host), c.first_member);
        EXPECT_EQ(collection_folder_name(c.first_member, c.host), c.collection);
        // The rows leave out the entry for extracted itself, which tree_of finds because it starts
        // one level higher.
        auto expected = c.tree;
        expected["extracted"] = "<folder>";
        EXPECT_EQ(tree_of(work), expected);
    }
}

TEST(UnzipFile, AbsoluteMemberNamingAPlaceOutside_IsWrittenBelowExtracted)
{
    TemporaryFolder folder;
    const fs::path outside = folder.path() / "outside.txt";
    const fs::path pack = folder.path() / "pack.zip";
    write_archive(pack, {{outside.string(), "abs"}});

    // The extracted folder does not exist yet; unzip_file has to create it along with the folders
    // in the member's name.
    unzip_file(pack, folder.path() / "extracted", "macos");

    EXPECT_FALSE(fs::exists(outside));
    // relative_path drops the leading slash, so the member is expected with its whole former path
    // below extracted: /tmp/x/outside.txt would land at extracted/tmp/x/outside.txt. Joining the
    // absolute path itself with the / operator would discard extracted and point back at the
    // outside file.
    EXPECT_EQ(test_support::read_file(folder.path() / "extracted" / outside.relative_path()), "abs");
}

TEST(UnzipFile, MemberBelowALinkMember_IsRefusedAndNothingFollowsTheLink)
{
    TemporaryFolder folder;
    const fs::path target = folder.path() / "target";
    // The link's target is a real, empty folder, so a write that followed the link could succeed
    // and would leave planted.txt in it.
    fs::create_directories(target);
    const fs::path pack = folder.path() / "pack.zip";
    write_archive(pack, {{"Pack/link", target.string(), Kind::symlink}, {"Pack/link/planted.txt", "p"}});

    // The first member is written as a plain file holding the target's path; the second then needs
    // a folder at that same place and cannot have one. So the refusal comes after the first write,
    // and the checks below look at what is left.
    EXPECT_THROW(unzip_file(pack, folder.path() / "extracted", "macos"), ArchiveError);

    EXPECT_TRUE(fs::is_empty(target));
    // symlink_status looks at the entry itself, where status would follow a link and judge its
    // target.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(folder.path() / "extracted/Pack/link")));
}

TEST(UnzipFile, TwoPacksWithTheSameFolder_LaterReplacesFilesAndKeepsTheRest)
{
    TemporaryFolder folder;
    const fs::path extracted = folder.path() / "extracted";
    // The first shared.json is longer, 21 characters against 6, so that a file overwritten without
    // being cut to length would show leftover text.
    write_archive(folder.path() / "one.zip", {{"Pack/shared.json", "first version, longer"}, {"Pack/one.txt", "1"}});
    write_archive(folder.path() / "two.zip", {{"Pack/shared.json", "second"}, {"Pack/two.txt", "2"}});

    EXPECT_EQ(unzip_file(folder.path() / "one.zip", extracted, "macos"), "Pack/shared.json");
    EXPECT_EQ(unzip_file(folder.path() / "two.zip", extracted, "macos"), "Pack/shared.json");

    const std::map<std::string, std::string> expected{{"Pack", "<folder>"},
                                                      {"Pack/shared.json", "second"},
                                                      {"Pack/one.txt", "1"},
                                                      {"Pack/two.txt", "2"}};
    EXPECT_EQ(tree_of(extracted), expected);
}

struct ClashCase {
    std::string title;
    std::string host;
    std::vector<Member> members;
    std::vector<std::string> problems; // empty: the pack is extracted
};

TEST(UnzipFile, MembersLandingOnTheSameFile_RefusedBeforeAnythingIsWritten)
{
    // Each later member is reported against the first one that took the place: "P\x.." is paired
    // with "P/x", not with "P/x ". The path in the message is the later member's own cleaned form,
    // p/README.txt in the letter-case row. On Windows case is ignored in folder names and in
    // letters beyond ASCII too, as É and é show.
    const std::vector<ClashCase> cases{
        {"trailing dot on Windows",
         "windows",
         {{"P/x.", "1"}, {"P/x", "2"}},
         {"has two members that would be extracted to the same file \"P/x\": \"P/x.\" and \"P/x\""}},
        {"trailing blank on Windows, reported once per later member",
         "windows",
         {{"P/x", "1"}, {"P/x ", "2"}, {"P\\x..", "3"}},
         {"has two members that would be extracted to the same file \"P/x\": \"P/x\" and \"P/x \"",
          "has two members that would be extracted to the same file \"P/x\": \"P/x\" and \"P\\x..\""}},
        {"device name beside its harmless form on Windows",
         "windows",
         {{"P/_aux.json", "1"}, {"P/aux.json", "2"}},
         {"has two members that would be extracted to the same file \"P/_aux.json\": \"P/_aux.json\" and "
          "\"P/aux.json\""}},
        {"letter case on Windows",
         "windows",
         {{"P/Readme.TXT", "1"}, {"p/README.txt", "2"}, {"P/\xc3\x89t\xc3\xa9.json", "3"}, {"P/\xc3\xa9t\xc3\x89.json", "4"}},
         {"has two members that would be extracted to the same file \"p/README.txt\": \"P/Readme.TXT\" and "
          "\"p/README.txt\"",
          "has two members that would be extracted to the same file \"P/\xc3\xa9t\xc3\x89.json\": "
          "\"P/\xc3\x89t\xc3\xa9.json\" and \"P/\xc3\xa9t\xc3\x89.json\""}},
        {"the same names are different files on macOS", "macos", {{"P/x.", "1"}, {"P/x", "2"}, {"P/X", "3"}}, {}},
        {"a folder member and files inside it do not clash",
         "windows",
         {{"P/", "", Kind::folder}, {"P/a/", "", Kind::folder}, {"P/a/b", "1"}, {"__MACOSX/P/a/b", "m"}},
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        TemporaryFolder folder;
        const fs::path extracted = folder.path() / "extracted";
        // Created up front because is_empty throws on a path that does not exist, and the check
        // below has to work when nothing was extracted.
        fs::create_directories(extracted);
        write_archive(folder.path() / "clash.zip", c.members);
        // Either way out is checked: returning is right only when the row lists no problems, and
        // an ArchiveError has to carry exactly the listed ones in the same order.
        try {
            unzip_file(folder.path() / "clash.zip", extracted, c.host);
            EXPECT_TRUE(c.problems.empty()) << "extracted";
        } catch (const ArchiveError& error) {
            EXPECT_EQ(error.problems(), c.problems);
            EXPECT_TRUE(fs::is_empty(extracted));
        }
    }
}

TEST(UnzipFile, PackLargerThanTheFreeSpace_RefusedBeforeAnythingIsWritten)
{
    TemporaryFolder folder;
    const fs::path extracted = folder.path() / "extracted";
    fs::create_directories(extracted);
    // Three MiB of one letter squeeze into a few kilobytes; the declared size is what counts.
    write_archive(folder.path() / "big.zip", {{"P/a.bin", std::string(2 * 1024 * 1024, 'a')},
                                              {"P/b.bin", std::string(1024 * 1024, 'b')},
                                              {"__MACOSX/P/._a.bin", std::string(1024 * 1024, 'm')}});

    try {
        // The two P members add up to 3 MiB, 3145728 bytes, and the limit given is one byte less.
        // The __MACOSX member is left out of the sum; counted, it would make 4 MiB. The message
        // rounds the limit down, so 3145727 bytes read as 2 MiB.
        unzip_file(folder.path() / "big.zip", extracted, "macos", 3 * 1024 * 1024 - 1);
        ADD_FAILURE() << "extracted";
    } catch (const ArchiveError& error) {
        EXPECT_EQ(error.problem(), "unpacks to 3 MiB, more than the 2 MiB free on the disk");
    }
    EXPECT_TRUE(fs::is_empty(extracted));

    // A limit equal to the unpacked size is enough; only a larger pack is refused.
    EXPECT_EQ(unzip_file(folder.path() / "big.zip", extracted, "macos", 3 * 1024 * 1024), "P/a.bin");
    EXPECT_EQ(fs::file_size(extracted / "P" / "a.bin"), 2u * 1024 * 1024);
}

// A member whose directory entry claims fewer bytes than its data inflates to: the free-space
// check would be worthless if the writer believed the data instead of the claim.
TEST(UnzipFile, MemberInflatingBeyondItsDeclaredSize_Refused)
{
    TemporaryFolder folder;
    const fs::path pack = folder.path() / "bomb.zip";
    write_archive(pack, {{"P/a.bin", std::string(1024 * 1024, 'a')}});
    std::string bytes = test_support::read_file(pack);
    // Overwrites the size in the first header with that signature, which is the right one because
    // the pack has a single member. The four bytes are 16 in little-endian order, against a real
    // size of 1048576; the explicit count keeps the zeros in the string.
    const auto set_size = [&](std::string_view signature, std::size_t size_field) {
        const std::size_t header = bytes.find(signature);
        ASSERT_NE(header, std::string::npos);
        bytes.replace(header + size_field, 4, std::string("\x10\0\0\0", 4));
    };
    // Both headers get the same false size, so comparing them with each other cannot reveal the
    // claim; the inflated data has to.
    set_size("PK\x03\x04", 22); // local header: uncompressed size
    set_size("PK\x01\x02", 24); // central directory: uncompressed size
    test_support::write_file(pack, bytes);

    try {
        unzip_file(pack, folder.path() / "extracted", "macos");
        ADD_FAILURE() << "extracted";
    } catch (const ArchiveError& error) {
        EXPECT_NE(error.problem().find("member \"P/a.bin\""), std::string::npos) << error.problem();
    }
    // Writing may have begun before the excess was noticed, so a leftover file is accepted up to
    // the 16 declared bytes. The exists test comes first because file_size throws on a missing
    // file.
    const fs::path written = folder.path() / "extracted" / "P" / "a.bin";
    EXPECT_FALSE(fs::exists(written) && fs::file_size(written) > 16);
}

struct BrokenArchiveCase {
    std::string title;
    std::string bytes;
    std::string problem_start;
};

TEST(UnzipFile, UnreadableArchives_ThrowNamingThePack)
{
    // An empty archive is only its end-of-central-directory record; libzip will not write one.
    const std::string empty_archive = std::string("PK\x05\x06", 4) + std::string(18, '\0');
    const std::vector<BrokenArchiveCase> cases{
        {"not a ZIP archive", "just some text, no archive here", "is not a readable ZIP archive"},
        {"empty file", "", "is not a readable ZIP archive"},
        {"empty archive", empty_archive, "is an empty archive"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        TemporaryFolder folder;
        test_support::write_file(folder.path() / "broken.zip", c.bytes);
        try {
            unzip_file(folder.path() / "broken.zip", folder.path() / "extracted", "macos");
            ADD_FAILURE() << "no error";
        } catch (const ArchiveError& error) {
            EXPECT_TRUE(error.problem().starts_with(c.problem_start)) << error.problem();
            // what() puts the pack's file name, without its folder, in front of the problem, while
            // problem() leaves the name out.
            EXPECT_EQ(std::string(error.what()), "broken.zip " + error.problem());
        }
        // The test does not create the folder, so it may be missing or present but empty; is_empty
        // is asked only when it exists.
        EXPECT_FALSE(fs::exists(folder.path() / "extracted") && !fs::is_empty(folder.path() / "extracted"));
    }
}

TEST(UnzipFile, DamagedMemberData_ThrowsInsteadOfWritingSilently)
{
    TemporaryFolder folder;
    const fs::path pack = folder.path() / "pack.zip";
    {
        int code = 0;
        zip_t* archive = zip_open(pack.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
        static const std::string content = "stored content whose checksum will not match";
        zip_source_t* source = zip_source_buffer(archive, content.data(), content.size(), 0);
        const zip_int64_t index = zip_file_add(archive, "P/a.txt", source, ZIP_FL_ENC_UTF_8);
        // Storing without compression keeps the text readable in the archive, so it can be found
        // and changed below.
        zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0);
        ASSERT_EQ(zip_close(archive), 0);
    }
    std::string bytes = test_support::read_file(pack);
    const auto data = bytes.find("stored content");
    ASSERT_NE(data, std::string::npos);
    // One letter changes and the length stays the same, so the headers still fit and only the
    // checksum disagrees with the data.
    bytes[data] = 'S';
    test_support::write_file(pack, bytes);

    EXPECT_THROW(unzip_file(pack, folder.path() / "extracted", "macos"), ArchiveError);
}

TEST(UnzipFile, FileWhereAFolderStands_ThrowsAndLeavesTheFolder)
{
    TemporaryFolder folder;
    const fs::path extracted = folder.path() / "extracted";
    // The inner folder makes P/name non-empty, so clearing it away to make room for the file would
    // take other content with it.
    fs::create_directories(extracted / "P" / "name" / "inner");
    write_archive(folder.path() / "pack.zip", {{"P/name", "file"}});

    EXPECT_THROW(unzip_file(folder.path() / "pack.zip", extracted, "macos"), ArchiveError);
    EXPECT_TRUE(fs::is_directory(extracted / "P" / "name" / "inner"));
}

// The steps are the parts of the path below the extraction folder, in order; an empty list means
// the name leaves nothing to extract to.
struct StepsCase {
    std::string name;
    std::string host;
    std::vector<std::string> steps;
};

// On Windows the device names cover more than the digits 1 to 9: 0 and the superscript digits ¹
// and ³ count too, as do CONIN$ and conout$, in either letter case. Two digits, as in LPT10, or no
// digit, as in COM, make an ordinary name.
TEST(MemberPathSteps, PrefixesAndSeparatorsPerHost)
{
    // On Windows a prefix counts only at the start: "C:x" loses its drive, while in "a/C:/b" the
    // colon is merely replaced, and "1:x" keeps its digit because a drive is a letter. A server
    // name with or without a share is all prefix, so nothing is left. Dots and blanks at the end
    // go in any mixture, "c . " becoming "c". In "CON:" the colon turns into an underscore, and
    // the result, CON_, is no device name and gets none in front.
    const std::vector<StepsCase> cases{
        {"a/b/c.txt", "macos", {"a", "b", "c.txt"}},
        {"/a/../../b", "macos", {"a", "b"}},
        {"a\\b", "macos", {"a\\b"}},
        {"C:x", "macos", {"C:x"}},
        {"C:x", "windows", {"x"}},
        {"1:x", "windows", {"1_x"}},
        {"\\\\server", "windows", {}},
        {"\\\\server\\share", "windows", {}},
        {"\\\\?\\C:\\x", "windows", {"x"}},
        {"\\\\\\x", "windows", {"x"}},
        {"a/C:/b", "windows", {"a", "C_", "b"}},
        {"..:/x", "windows", {".._", "x"}},
        {"a./b /c . /d", "windows", {"a", "b", "c", "d"}},
        {"a./b /c . /d", "macos", {"a.", "b ", "c . ", "d"}},
        {". ./.../x", "windows", {"x"}},
        {"nul/NUL.txt/Nul .a.b/nul.", "windows", {"_nul", "_NUL.txt", "_Nul .a.b", "_nul"}},
        {"com0/LPT0.x/COM\xc2\xb9/lpt\xc2\xb3.txt", "windows", {"_com0", "_LPT0.x", "_COM\xc2\xb9", "_lpt\xc2\xb3.txt"}},
        {"CONIN$/conout$.log", "windows", {"_CONIN$", "_conout$.log"}},
        {"CON1/COM/LPT10/nullx/auxiliary.txt/PRN_", "windows", {"CON1", "COM", "LPT10", "nullx", "auxiliary.txt", "PRN_"}},
        {"CON:/x", "windows", {"CON_", "x"}},
        {"", "windows", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.host + " " + c.name);
        EXPECT_EQ(engine::member_path_steps(c.name, c.host), c.steps);
    }
}

} // namespace
