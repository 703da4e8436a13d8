// Extraction of collection packs: hostile and odd archives made here with libzip, on both hosts.
#include "engine/member_path.h"
#include "engine/run_driver.h"
#include "support/test_support.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <map>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using main_app::ArchiveError;
using main_app::collection_folder_name;
using main_app::unzip_file;
using test_support::TemporaryFolder;

namespace {

enum class Kind { file, folder, symlink };
enum class Encoding { utf8_flag, cp437_no_flag };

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
        const zip_flags_t encoding = member.encoding == Encoding::utf8_flag ? ZIP_FL_ENC_UTF_8 : ZIP_FL_ENC_CP437;
        zip_int64_t index = -1;
        if (member.kind == Kind::folder) {
            index = zip_dir_add(archive, member.name.c_str(), encoding);
        } else {
            zip_source_t* source = zip_source_buffer(archive, member.content.data(), member.content.size(), 0);
            index = zip_file_add(archive, member.name.c_str(), source, encoding | ZIP_FL_OVERWRITE);
        }
        ASSERT_GE(index, 0) << member.name << ": " << zip_strerror(archive);
        if (member.kind == Kind::symlink) {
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
        if (entry.is_symlink())
            tree[relative] = "<link>";
        else if (entry.is_directory())
            tree[relative] = "<folder>";
        else
            tree[relative] = test_support::read_file(entry.path());
    }
    return tree;
}

struct ExtractionCase {
    std::string title;
    std::string host;
    std::vector<Member> members;
    std::string first_member;
    std::string collection;
    // Everything under the test's folder afterwards, apart from the pack itself; paths relative
    // to the folder that holds extracted, so a file that escaped would show up here.
    std::map<std::string, std::string> tree;
};

std::vector<ExtractionCase> extraction_cases()
{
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
        const fs::path work = folder.path() / "work";
        fs::create_directories(work / "extracted");
        const fs::path pack = folder.path() / "pack.zip";
        write_archive(pack, c.members);

        EXPECT_EQ(unzip_file(pack, work / "extracted", c.host), c.first_member);
        EXPECT_EQ(collection_folder_name(c.first_member, c.host), c.collection);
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

    unzip_file(pack, folder.path() / "extracted", "macos");

    EXPECT_FALSE(fs::exists(outside));
    EXPECT_EQ(test_support::read_file(folder.path() / "extracted" / outside.relative_path()), "abs");
}

TEST(UnzipFile, MemberBelowALinkMember_IsRefusedAndNothingFollowsTheLink)
{
    TemporaryFolder folder;
    const fs::path target = folder.path() / "target";
    fs::create_directories(target);
    const fs::path pack = folder.path() / "pack.zip";
    write_archive(pack, {{"Pack/link", target.string(), Kind::symlink}, {"Pack/link/planted.txt", "p"}});

    EXPECT_THROW(unzip_file(pack, folder.path() / "extracted", "macos"), ArchiveError);

    EXPECT_TRUE(fs::is_empty(target));
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(folder.path() / "extracted/Pack/link")));
}

TEST(UnzipFile, TwoPacksWithTheSameFolder_LaterReplacesFilesAndKeepsTheRest)
{
    TemporaryFolder folder;
    const fs::path extracted = folder.path() / "extracted";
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
            EXPECT_EQ(std::string(error.what()), "broken.zip " + error.problem());
        }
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
        zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0);
        ASSERT_EQ(zip_close(archive), 0);
    }
    std::string bytes = test_support::read_file(pack);
    const auto data = bytes.find("stored content");
    ASSERT_NE(data, std::string::npos);
    bytes[data] = 'S';
    test_support::write_file(pack, bytes);

    EXPECT_THROW(unzip_file(pack, folder.path() / "extracted", "macos"), ArchiveError);
}

TEST(UnzipFile, FileWhereAFolderStands_ThrowsAndLeavesTheFolder)
{
    TemporaryFolder folder;
    const fs::path extracted = folder.path() / "extracted";
    fs::create_directories(extracted / "P" / "name" / "inner");
    write_archive(folder.path() / "pack.zip", {{"P/name", "file"}});

    EXPECT_THROW(unzip_file(folder.path() / "pack.zip", extracted, "macos"), ArchiveError);
    EXPECT_TRUE(fs::is_directory(extracted / "P" / "name" / "inner"));
}

struct StepsCase {
    std::string name;
    std::string host;
    std::vector<std::string> steps;
};

TEST(MemberPathSteps, PrefixesAndSeparatorsPerHost)
{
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
        {"", "windows", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.host + " " + c.name);
        EXPECT_EQ(main_app::member_path_steps(c.name, c.host), c.steps);
    }
}

} // namespace
