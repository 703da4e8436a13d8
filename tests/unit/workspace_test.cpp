// Folder rules, the pack listing and the staging operations of the workspace.
#include "engine/base/workspace.h"
#include "modules/zenthora_admin.h"
#include "platform/file_io.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace fs = std::filesystem;
using namespace engine;
using test_support::CapturedStdout;
using test_support::TemporaryFolder;
using test_support::read_file;
using test_support::write_file;

namespace {

// Checks which folders the program derives for itself, which packs it lists and how it stages
// them. The table-driven test hands plain path strings to base_folder_for, while the
// SetUpWorkspace tests build a real folder tree and let set_up_workspace derive the folders from
// an executable's path. The PackCache tests skip that derivation and write the base, cache and
// downloads folders straight into the object that workspace() returns, then call the listing and
// staging functions. Both fixtures share the process-wide workspace and the emulated os_type, so
// each clears os_type when a test ends.
struct BaseFolderCase {
    const char* layout;
    const char* os_type;
    const char* resource_folder;
    const char* executable_folder;
    const char* expected_base;
};

// A folder build gives the parent of "_internal" on Windows and one level higher on macOS:
// "/x/P/_internal" becomes "/x/P" or "/x". A bundle with the exact expected name gives the folder
// that holds it, and of two nested ones the inner counts. Otherwise macOS falls back to the
// resource folder and Windows to the executable folder, unless that one is called exactly
// "Scripts", when the resource folder is used. The names are compared with regard to case.
const BaseFolderCase base_folder_cases[] = {
    {"folder build", "windows", "/x/P/_internal", "/x/P", "/x/P"},
    {"folder build", "macos", "/x/P/_internal", "/x/P", "/x"},
    {"folder build, executable elsewhere", "windows", "/x/P/_internal", "/x/Scripts", "/x/P"},
    {"bundle, rules 3 and 4 agree", "macos", "/x/X/Zenthora Uploader.app/Contents/Frameworks",
     "/x/X/Zenthora Uploader.app/Contents/MacOS", "/x/X"},
    {"bundle, rules 3 and 4 agree", "windows", "/x/X/Zenthora Uploader.app/Contents/Frameworks",
     "/x/X/Zenthora Uploader.app/Contents/MacOS", "/x/X"},
    {"bundle under another name", "macos", "/x/Other.app/Contents/Frameworks", "/x/Other.app/Contents/MacOS",
     "/x/Other.app/Contents/Frameworks"},
    {"bundle under another name", "windows", "/x/Other.app/Contents/Frameworks", "/x/Other.app/Contents/MacOS",
     "/x/Other.app/Contents/MacOS"},
    {"bundle name differs in case", "macos", "/x/zenthora uploader.app/Contents/Frameworks",
     "/x/zenthora uploader.app/Contents/MacOS", "/x/zenthora uploader.app/Contents/Frameworks"},
    {"bundle inside a folder named like a bundle", "macos",
     "/y/Zenthora Uploader.app/in/Zenthora Uploader.app/Contents/Frameworks",
     "/y/Zenthora Uploader.app/in/Zenthora Uploader.app/Contents/MacOS", "/y/Zenthora Uploader.app/in"},
    {"other layout", "windows", "/a/res", "/b/bin", "/b/bin"},
    {"other layout, executable in Scripts", "windows", "/a/res", "/b/Scripts", "/a/res"},
    {"other layout, executable in scripts (case differs)", "windows", "/a/res", "/b/scripts", "/b/scripts"},
    {"other layout", "macos", "/a/res", "/b/bin", "/a/res"},
    {"other layout, executable in a bundle's MacOS", "macos", "/a/res",
     "/x/Zenthora Uploader.app/Contents/MacOS", "/x"},
    {"other layout, MacOS outside any bundle", "macos", "/a/res", "/b/MacOS", "/a/res"},
    {"resources in _internal (case differs)", "macos", "/x/P/_Internal", "/x/P", "/x/P/_Internal"},
};

TEST(BaseFolder, EveryLayoutOnBothHosts_GivesTheExpectedFolder)
{
    for (const BaseFolderCase& row : base_folder_cases) {
        // Several rows share a layout text, so the host is added to tell a failing row apart.
        SCOPED_TRACE(std::string(row.layout) + " on " + row.os_type);
        // fs::path compares the path elements without looking at the disk, so none of these
        // folders has to exist.
        EXPECT_EQ(base_folder_for(row.resource_folder, row.executable_folder, row.os_type),
                  fs::path(row.expected_base));
    }
}

// Lays out a program around an executable in a temporary folder and fixes the workspace from it.
class SetUpWorkspace : public ::testing::Test {
protected:
    // The state outlives the fixture, so a host left set here would reach the next test. The
    // workspace itself is not reset, which is why each test calls set_up_workspace before it reads
    // a folder.
    void TearDown() override { zenthora_admin::state().os_type.clear(); }

    // Writes an empty file, since only its location matters, and returns the full path to pass to
    // set_up_workspace. The parent folders come into being with the file.
    fs::path place_executable(const fs::path& relative)
    {
        const fs::path executable = root() / relative;
        write_file(executable, "");
        return executable;
    }
    // Resolves links, so the expected paths stay comparable with resolved ones where the temporary
    // folder is reached through a link, as /tmp is on macOS. fs::canonical throws if the folder
    // does not exist.
    fs::path root() const { return fs::canonical(temporary_.path()); }

    TemporaryFolder temporary_;
};

TEST_F(SetUpWorkspace, FolderBuild_ResourcesInInternalAndCacheByHost)
{
    // This folder is what makes the tree a folder build. The BuildTree test leaves it out and gets
    // the executable's own folder as the resource folder.
    fs::create_directories(root() / "P" / "_internal");
    const fs::path executable = place_executable("P/main_app");
    // The same tree serves both hosts and only the base differs: the folder above "P" on macOS,
    // "P" itself on Windows.
    for (const auto& [os_type, base] : {std::pair<std::string, fs::path>{"macos", root()}, {"windows", root() / "P"}}) {
        SCOPED_TRACE(os_type);
        // Has to be set before set_up_workspace, because the base folder depends on the host at
        // that moment.
        zenthora_admin::state().os_type = os_type;
        // The second pass expects another base folder, so a repeated call has to replace the
        // folders of the first.
        set_up_workspace(executable);
        const Workspace& folders = workspace();
        EXPECT_EQ(folders.executable_folder, root() / "P");
        EXPECT_EQ(folders.resource_folder, root() / "P" / "_internal");
        EXPECT_EQ(folders.base_folder, base);
        // Cache, dashboards, downloads and extracted hang off the base folder and so move with the
        // host. Templates and media hang off the resource folder and stay the same on both.
        EXPECT_EQ(folders.cache, base / "cache");
        EXPECT_EQ(folders.dashboards, base / "cache" / "dashboards");
        EXPECT_EQ(folders.downloads, base / "downloads");
        EXPECT_EQ(folders.extracted, base / "extracted");
        EXPECT_EQ(folders.templates, root() / "P" / "_internal" / "templates");
        EXPECT_EQ(get_media_path(), root() / "P" / "_internal" / "media" / "ztadmin64X64.png");
    }
}

TEST_F(SetUpWorkspace, ApplicationBundle_ResourcesInFrameworksAndCacheBesideBundle)
{
    zenthora_admin::state().os_type = "macos";
    // Only the executable is written. The Frameworks folder is expected below although nothing
    // creates it, so it has to follow from the path alone.
    const fs::path executable = place_executable("X/Zenthora Uploader.app/Contents/MacOS/Zenthora Uploader");
    set_up_workspace(executable);
    EXPECT_EQ(workspace().resource_folder, root() / "X/Zenthora Uploader.app/Contents/Frameworks");
    EXPECT_EQ(workspace().base_folder, root() / "X");
}

TEST_F(SetUpWorkspace, BuildTree_ExecutableFolderIsTheResourceFolder)
{
    // On macOS a layout that is neither a folder build nor a bundle uses the resource folder as
    // base, so both expectations name the executable's folder.
    zenthora_admin::state().os_type = "macos";
    const fs::path executable = place_executable("build/src/main_app");
    set_up_workspace(executable);
    EXPECT_EQ(workspace().resource_folder, root() / "build" / "src");
    EXPECT_EQ(workspace().base_folder, root() / "build" / "src");
}

// A workspace whose base folder is a temporary folder, on an emulated host.
class PackCache : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Only these three folders are set; the other members keep what an earlier test left in
        // them. The cache and downloads folders are not created here, so a test that needs them on
        // disk makes them itself.
        Workspace& folders = workspace();
        folders.base_folder = temporary_.path();
        folders.cache = temporary_.path() / "cache";
        folders.downloads = temporary_.path() / "downloads";
    }
    void TearDown() override { zenthora_admin::state().os_type.clear(); }

    fs::path category_folder(const std::string& category) const { return workspace().cache / category; }

    // The names of the category folder in the file system's own order, kept when in wanted.
    std::vector<std::string> listing_order_of(const std::string& category, const std::set<std::string>& wanted) const
    {
        std::vector<std::string> names;
        // The standard leaves this order open, so the expected list is read from the folder
        // instead of being written out. The folder must not change between this reading and the
        // call under test, and it must exist, or the iterator throws.
        for (const auto& entry : fs::directory_iterator(category_folder(category))) {
            if (wanted.count(entry.path().filename().string()))
                names.push_back(entry.path().filename().string());
        }
        return names;
    }

    TemporaryFolder temporary_;
};

TEST_F(PackCache, CachedFiles_BothHosts_ListsPacksByTheHostsMatchingRules)
{
    const fs::path macos = category_folder("macos");
    // Besides plain packs, the names cover an extension in other cases, a leading dot, a suffix
    // after ".zip", a pack one folder deeper and a name without the dot. The last four kinds are
    // expected on neither host.
    for (const char* name : {"wifi.zip", "Printers.ZIP", "Fonts.Zip", ".hidden.zip", "notes.txt", "archive.zip.bak",
                             "nested/inner.zip", "zip"})
        write_file(macos / name, "pack");
    // A folder whose name fits the pattern is listed too, as the entry's type is not looked at.
    fs::create_directories(macos / "folder named like a pack.zip");

    struct Case {
        const char* os_type;
        std::set<std::string> expected;
    };
    // macOS matches ".zip" with regard to case, so "Printers.ZIP" and "Fonts.Zip" appear only in
    // the Windows row.
    const Case cases[] = {
        {"macos", {"wifi.zip", "folder named like a pack.zip"}},
        {"windows", {"wifi.zip", "Printers.ZIP", "Fonts.Zip", "folder named like a pack.zip"}},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.os_type);
        zenthora_admin::state().os_type = row.os_type;
        EXPECT_EQ(cached_files("macos"), listing_order_of("macos", row.expected));
    }
}

TEST_F(PackCache, CachedFiles_MissingCategoryFolder_IsEmpty)
{
    for (const char* os_type : {"macos", "windows"}) {
        zenthora_admin::state().os_type = os_type;
        // Nothing creates "tvos", so a missing category has to give an empty list and not an
        // exception.
        EXPECT_TRUE(cached_files("tvos").empty()) << os_type;
    }
}

TEST_F(PackCache, CachedFiles_ManyPacks_KeepsFileSystemOrder)
{
    zenthora_admin::state().os_type = "macos";
    std::set<std::string> names;
    for (int i = 0; i < 40; ++i) {
        // 17 and 40 have no common factor, so each number from 0 to 39 comes up once: 0, 17, 34,
        // 11 and so on. The files are thus created in neither numeric nor alphabetical order.
        const std::string name = "pack" + std::to_string((i * 17) % 40) + ".zip";
        write_file(category_folder("reports") / name, "");
        names.insert(name);
    }
    // Comparing vectors also compares the order, so a listing sorted by name fails wherever the
    // file system returns another order.
    EXPECT_EQ(cached_files("reports"), listing_order_of("reports", names));
}

TEST_F(PackCache, ListMatching_PrefixPattern_MatchesOnlyThatPrefix)
{
    zenthora_admin::state().os_type = "macos";
    const fs::path folder = temporary_.path() / "collection";
    // Only the first name fits "SG*.json" on macOS: the second differs in case, the third has
    // another prefix and the fourth starts with a dot.
    for (const char* name : {"SG_devices.json", "sg_lower.json", "CF_fields.json", ".SG_hidden.json"})
        write_file(folder / name, "{}");
    const auto matches = list_matching(folder, "SG*.json");
    // Stops the test on a mismatch, because front() on an empty vector is undefined.
    ASSERT_EQ(matches.size(), 1u);
    EXPECT_EQ(matches.front(), folder / "SG_devices.json");
}

TEST_F(PackCache, GetPack_CopiesEachPackWithTraceAndReplacesOlderCopy)
{
    write_file(category_folder("ios") / "a.zip", "new a");
    write_file(category_folder("ios") / "b.zip", "new b");
    // Longer than its replacement on purpose. Writing over it without cutting it off would leave
    // "new ader, longer copy of a".
    write_file(workspace().downloads / "a.zip", "an older, longer copy of a");

    CapturedStdout output;
    const auto failed = get_pack("ios", {"a.zip", "b.zip"});

    EXPECT_TRUE(failed.empty());
    EXPECT_EQ(read_file(workspace().downloads / "a.zip"), "new a");
    EXPECT_EQ(read_file(workspace().downloads / "b.zip"), "new b");
    const fs::path cache = category_folder("ios");
    const fs::path downloads = workspace().downloads;
    // One line per pack, in the order asked for, with the source first and the destination second.
    EXPECT_EQ(output.text(), "This: " + (cache / "a.zip").string() + " " + (downloads / "a.zip").string() + "\n" +
                                 "This: " + (cache / "b.zip").string() + " " + (downloads / "b.zip").string() + "\n");
}

TEST_F(PackCache, GetPack_VanishedPack_NamedAndOthersStillCopied)
{
    write_file(category_folder("android") / "kept.zip", "kept");
    // This name exists in the cache but is a folder, so it fails in another way than the absent
    // "gone.zip".
    fs::create_directories(category_folder("android") / "folder.zip");

    CapturedStdout output;
    const auto failed = get_pack("android", {"gone.zip", "kept.zip", "folder.zip"});

    // The failed names come back in the order of the request. "kept.zip" stands between them, so
    // the copy loop has to go on after a failure.
    EXPECT_EQ(failed, (std::vector<std::string>{"gone.zip", "folder.zip"}));
    EXPECT_EQ(read_file(workspace().downloads / "kept.zip"), "kept");
    EXPECT_FALSE(fs::exists(workspace().downloads / "gone.zip"));
    // A failed copy must not leave its temporary file behind either.
    EXPECT_FALSE(fs::exists(workspace().downloads / "gone.zip.part"));
}

TEST_F(PackCache, GetPack_FifoLeftAtTheTemporaryName_CopiedWithoutBlocking)
{
    // A crashed copy's leftover (or anything else) at the temporary name would block the open
    // for writing if it were a FIFO.
    write_file(category_folder("ios") / "a.zip", "new a");
    fs::create_directories(workspace().downloads);
    test_support::make_odd_file(workspace().downloads / "a.zip.part", test_support::OddFile::fifo);

    CapturedStdout output;
    EXPECT_TRUE(get_pack("ios", {"a.zip"}).empty());
    EXPECT_EQ(read_file(workspace().downloads / "a.zip"), "new a");
    // symlink_status looks at the entry itself, so even a dangling link left at the temporary name
    // would be noticed.
    EXPECT_FALSE(fs::exists(fs::symlink_status(workspace().downloads / "a.zip.part")));
}

TEST_F(PackCache, GetPack_ExecutableSource_CopyIsNotExecutable)
{
    const fs::path source = category_folder("windows") / "tool.zip";
    write_file(source, "content");
    // Gives the source its execute bits explicitly; otherwise the check below could pass without
    // proving anything about the copy.
    fs::permissions(source, fs::perms::owner_all | fs::perms::group_all, fs::perm_options::add);

    CapturedStdout output;
    ASSERT_TRUE(get_pack("windows", {"tool.zip"}).empty());

    const auto copied = fs::status(workspace().downloads / "tool.zip").permissions();
    EXPECT_EQ(copied & fs::perms::owner_exec, fs::perms::none);
}

TEST_F(PackCache, EmptyFolder_FolderWithSubFolders_LeftEmpty)
{
    const fs::path folder = temporary_.path() / "extracted";
    write_file(folder / "one" / "two" / "file.json", "{}");
    write_file(folder / "top.txt", "x");
    empty_folder(folder);
    // Only the contents may go, not the folder itself. The test stops here if it is gone, since
    // is_empty would throw.
    ASSERT_TRUE(fs::is_directory(folder));
    EXPECT_TRUE(fs::is_empty(folder));
}

TEST_F(PackCache, EmptyFolder_MissingParents_Created)
{
    // None of the three levels exists yet, so empty_folder has to create the parents as well.
    const fs::path folder = temporary_.path() / "a" / "b" / "dashboards";
    empty_folder(folder);
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_TRUE(fs::is_empty(folder));
}

TEST_F(PackCache, EmptyFolder_FileInTheWay_ThrowsAndKeepsTheFile)
{
    const fs::path path = temporary_.path() / "downloads";
    write_file(path, "not a folder");
    try {
        empty_folder(path);
        // FAIL records the failure and returns from the test. Only a FileError reaches the
        // handler; an exception of another type fails the test through the framework.
        FAIL() << "expected FileError";
    } catch (const FileError& error) {
        EXPECT_NE(std::string(error.what()).find(path.string()), std::string::npos);
    }
    EXPECT_EQ(read_file(path), "not a folder");
}

TEST_F(PackCache, EmptyDownloads_StagedPacks_Removed)
{
    write_file(workspace().downloads / "old.zip", "old");
    // Takes no path: it works on the downloads folder that SetUp stored in the workspace.
    empty_downloads();
    EXPECT_TRUE(fs::is_directory(workspace().downloads));
    EXPECT_TRUE(fs::is_empty(workspace().downloads));
}

} // namespace
