// CTest labels: plist (it reads or writes property lists, so it also runs against libplist 2.7)
// Host platform, Admin path and the Admin application's store of recent servers, under the
// emulated hosts.
#include "common/input_limits.h"
#include "common/property_list.h"
#include "modules/zenthora_admin.h"
#include "platform/platform.h"
#include "support/test_support.h"

#include <QByteArray>
#include <QtGlobal>
#include <gtest/gtest.h>

#include <cstdlib>

namespace fs = std::filesystem;
using namespace zenthora_admin;
using test_support::CapturedStdout;
using test_support::TemporaryFolder;
using test_support::write_file;

namespace {

// Runs host discovery and the reading of recent servers against an emulated macOS or Windows
// machine. The EmulatedHost fixture points the system root at a temporary folder through
// environment variables; start_as then chooses the host, clears the module's state and runs the
// discovery. After that the tests ask admin_found for the tool's path and user_server_list for the
// servers. These come from a property list on macOS and from a JSON file in place of the registry
// on Windows. The sample below holds two servers after an unrelated key, which the reader has to
// pass over.
const char* const preferences_xml = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
	<key>lastWindowFrame</key>
	<string>{{10, 10}, {800, 600}}</string>
	<key>recent servers</key>
	<array>
		<dict>
			<key>rsAddr</key>
			<string>zt.example.org</string>
			<key>rsName</key>
			<string>admin</string>
			<key>rsPort</key>
			<integer>443</integer>
		</dict>
		<dict>
			<key>rsAddr</key>
			<string>10.0.0.5</string>
			<key>rsName</key>
			<string>Jane - Ops</string>
			<key>rsPort</key>
			<integer>8443</integer>
		</dict>
	</array>
</dict>
</plist>
)";

// A valid file that merely lacks the server key, to tell "no servers stored" apart from "file
// unusable".
const char* const preferences_without_servers_xml = R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0">
<dict>
	<key>lastWindowFrame</key>
	<string>{{10, 10}, {800, 600}}</string>
</dict>
</plist>
)";

// Derives the binary form from the XML sample, so both carry the same data. The parsed tree is a
// temporary that lives to the end of the full expression, so the pointer from get() stays valid
// while the bytes are written.
std::string to_binary_property_list(const std::string& xml)
{
    return property_list_binary(parse_property_list(xml).get());
}

// Has the order of the array in the sample file. The ports are numbers, as the <integer> elements
// give them.
const Json expected_servers = Json::parse(R"([
  {"rsAddr": "zt.example.org", "rsName": "admin", "rsPort": 443},
  {"rsAddr": "10.0.0.5", "rsName": "Jane - Ops", "rsPort": 8443}
])");

// An emulated host whose system root is a temporary folder; the variables are put back after.
class EmulatedHost : public ::testing::Test {
protected:
    // The host itself is not chosen here, so each test has to call start_as before it queries
    // anything.
    void SetUp() override
    {
        // Has to be read before the line that sets "jane", or the real value would be lost.
        saved_user_ = qgetenv("USER");
        qputenv("ZENTHORA_UPLOADER_SYSROOT", QByteArray::fromStdString(root().string()));
        // The preferences path below contains this user name, so the code under test has to arrive
        // at the same one.
        qputenv("USER", "jane");
    }
    void TearDown() override
    {
        qunsetenv("ZENTHORA_UPLOADER_HOST");
        qunsetenv("ZENTHORA_UPLOADER_SYSROOT");
        qputenv("USER", saved_user_);
        state() = State();
    }

    // The host variable must be set before discover_platform runs. Clearing the state in between
    // lets a test call this repeatedly, each time with a fresh discovery, as the installation
    // tests do.
    void start_as(const char* host)
    {
        qputenv("ZENTHORA_UPLOADER_HOST", host);
        state() = State();
        discover_platform();
    }
    fs::path root() const { return temporary_.path(); }
    // Where the macOS reader is expected to look for the user "jane", below the temporary root.
    fs::path preferences() const
    {
        return root() / "Users/jane/Library/Preferences/com.zenthora.Zenthora Admin.plist";
    }
    // On the emulated Windows host this JSON file takes the place of the registry key; each of its
    // members is one registry value.
    fs::path registry_stand_in() const { return root() / "registry/HKCU/Software/Zenthora/Zenthora Admin.json"; }

    TemporaryFolder temporary_;
    QByteArray saved_user_;
};

TEST_F(EmulatedHost, DiscoverPlatform_Macos_FixesHostAndAdminPath)
{
    const fs::path admin = root() / "Applications/Zenthora/Zenthora Admin.app/Contents/MacOS/Zenthora Admin";
    // The absent case comes first because the file, once written, stays for the rest of the test.
    for (const bool installed : {false, true}) {
        SCOPED_TRACE(installed);
        if (installed)
            write_file(admin, "");
        start_as("macos");
        EXPECT_EQ(current_os(), "macos");
        // The path is reported even when nothing is installed; only the flag tells the difference.
        EXPECT_EQ(admin_found(), std::make_pair(installed, admin.string()));
    }
}

TEST_F(EmulatedHost, DiscoverPlatform_Windows_PrefersThe64BitAdmin)
{
    const fs::path admin_64 = root() / "C:/Program Files/Zenthora/admin/ZenthoraAdmin.exe";
    const fs::path admin_32 = root() / "C:/Program Files (x86)/Zenthora/ZenthoraAdmin.exe";
    struct Case {
        const char* installed;
        bool with_64;
        bool with_32;
        fs::path expected_path;
        bool expected_flag;
    };
    // With neither installed, the "(x86)" path is reported with a false flag. With both, the
    // 64-bit path wins.
    const Case cases[] = {
        {"neither", false, false, admin_32, false},
        {"only (x86)", false, true, admin_32, true},
        {"only 64-bit", true, false, admin_64, true},
        {"both", true, true, admin_64, true},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.installed);
        // Clears what the previous row installed; otherwise its files would count for this one.
        fs::remove_all(root() / "C:");
        if (row.with_64)
            write_file(admin_64, "");
        if (row.with_32)
            write_file(admin_32, "");
        start_as("windows");
        EXPECT_EQ(current_os(), "windows");
        EXPECT_EQ(admin_found(), std::make_pair(row.expected_flag, row.expected_path.string()));
    }
}

TEST_F(EmulatedHost, UserServerList_MacosPreferenceFile_ReadInBothForms)
{
    const std::pair<const char*, std::string> forms[] = {
        {"XML", preferences_xml},
        {"binary", to_binary_property_list(preferences_xml)},
    };
    // Binary property lists begin with "bplist00". rfind with position 0 tests only the start of
    // the text. Without this check the loop could read XML twice and still pass.
    ASSERT_EQ(forms[1].second.rfind("bplist00", 0), 0u);
    start_as("macos");
    for (const auto& [form, bytes] : forms) {
        SCOPED_TRACE(form);
        // The host is started once, yet the file changes between the rounds, so user_server_list
        // has to read it anew on each call.
        write_file(preferences(), bytes);
        CapturedStdout output;
        EXPECT_EQ(Json(user_server_list()), expected_servers);
        // The path is printed once, followed by a line break, whichever form the file has.
        EXPECT_EQ(output.text(), preferences().string() + "\n");
    }
}

TEST_F(EmulatedHost, UserServerList_MacosWithoutRecentServers_EmptyButPathPrinted)
{
    start_as("macos");
    write_file(preferences(), preferences_without_servers_xml);
    CapturedStdout output;
    EXPECT_TRUE(user_server_list().empty());
    // The path is printed although no server is found, so the trace does not depend on the result.
    EXPECT_EQ(output.text(), preferences().string() + "\n");
}

TEST_F(EmulatedHost, UserServerList_MacosUnusableStore_Empty)
{
    start_as("macos");
    struct Case {
        const char* store;
        const char* bytes; // nullptr: no file
    };
    // Each row fails one step later than the one before: no file, contents that do not parse, a
    // root that is no dictionary, and a server entry that is no array.
    const Case cases[] = {
        {"no file", nullptr},
        {"not a property list", "this is not a property list"},
        {"root is an array", "<plist version=\"1.0\"><array><string>x</string></array></plist>"},
        {"recent servers is not an array",
         "<plist version=\"1.0\"><dict><key>recent servers</key><string>x</string></dict></plist>"},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.store);
        // Removing a file that is not there is no error, which the first row relies on.
        fs::remove(preferences());
        if (row.bytes)
            write_file(preferences(), row.bytes);
        CapturedStdout output;
        EXPECT_TRUE(user_server_list().empty());
    }
}

TEST_F(EmulatedHost, UserServerList_MacosPreferenceFileBeyondTheSettingsLimit_NotRead)
{
    // The same servers, the file padded with blanks between its elements: read up to the limit,
    // refused beyond it (the trace names the file and the limit).
    start_as("macos");
    const std::string xml = preferences_xml;
    // Six is the length of "<dict>". The first match is the outer dictionary, and blanks between
    // its elements do not alter the data.
    const std::size_t after_dict = xml.find("<dict>") + 6;
    const auto padded = [&](std::uint64_t size) {
        // Adds just enough blanks to reach the wanted size: a text of 900 bytes padded to 1000
        // gets 100. The size must not be below that of the text, as the unsigned subtraction would
        // wrap round.
        return xml.substr(0, after_dict) + std::string(size - xml.size(), ' ') + xml.substr(after_dict);
    };

    // A file of exactly the limit is still read; one byte more, further down, is refused.
    write_file(preferences(), padded(input_limits::max_settings_file_bytes));
    CapturedStdout within;
    EXPECT_EQ(Json(user_server_list()), expected_servers);

    write_file(preferences(), padded(input_limits::max_settings_file_bytes + 1));
    CapturedStdout beyond;
    EXPECT_TRUE(user_server_list().empty());
    // The trace spells the limit out, so a change to max_settings_file_bytes also needs a change
    // to this text.
    EXPECT_NE(beyond.text().find("is larger than 4 MiB"), std::string::npos) << beyond.text();
}

TEST_F(EmulatedHost, UserServerList_MacosPathFromUser_NotFromHome)
{
    start_as("macos");
    write_file(preferences(), preferences_xml);
    // USER is changed after start_as, so the path has to be formed at the time of the call. The
    // file still lies under "jane", and neither another name nor an unset variable may lead to it.
    qputenv("USER", "someone-else");
    CapturedStdout output;
    EXPECT_TRUE(user_server_list().empty());
    qunsetenv("USER");
    EXPECT_TRUE(user_server_list().empty());
}

TEST_F(EmulatedHost, UserServerList_WindowsRegistry_OneRecordOrNone)
{
    struct Case {
        const char* key;
        const char* values; // nullptr: no key
        Json expected;
    };
    // All three values are needed: without the port there is no record at all, not a partial one.
    // The port keeps the type it was stored with, so "443" stays text and 8443 stays a number. A
    // missing key and one that cannot be read both give an empty list.
    const Case cases[] = {
        {"all three values", R"({"lastServerAddr": "zt.example.org", "lastAdminName": "admin", "lastServerPort": "443"})",
         Json::parse(R"([{"rsAddr": "zt.example.org", "rsName": "admin", "rsPort": "443"}])")},
        {"numeric port", R"({"lastAdminName": "admin", "lastServerPort": 8443, "lastServerAddr": "10.0.0.5"})",
         Json::parse(R"([{"rsAddr": "10.0.0.5", "rsName": "admin", "rsPort": 8443}])")},
        {"port missing", R"({"lastServerAddr": "zt.example.org", "lastAdminName": "admin"})", Json::array()},
        {"no key", nullptr, Json::array()},
        {"key that cannot be read", "not json", Json::array()},
    };
    start_as("windows");
    for (const Case& row : cases) {
        SCOPED_TRACE(row.key);
        // Takes away the previous row's file, so that the row without a key really finds none.
        fs::remove(registry_stand_in());
        if (row.values)
            write_file(registry_stand_in(), row.values);
        CapturedStdout output;
        EXPECT_EQ(Json(user_server_list()), row.expected);
    }
}

// The Windows registry tells value names apart without regard to case, so a store written as
// "LastServerAddr" is the same as "lastServerAddr".
TEST_F(EmulatedHost, UserServerList_WindowsRegistryNamesInOtherCases_StillFound)
{
    struct Case {
        const char* name;
        const char* values;
    };
    // The five rows hold the same data and differ only in how the value names are written, the
    // last one differently for each value.
    const Case cases[] = {
        {"as the Admin application writes them", R"({"lastServerAddr": "zt.example.org", "lastAdminName": "admin", "lastServerPort": "443"})"},
        {"capitalised", R"({"LastServerAddr": "zt.example.org", "LastAdminName": "admin", "LastServerPort": "443"})"},
        {"all capitals", R"({"LASTSERVERADDR": "zt.example.org", "LASTADMINNAME": "admin", "LASTSERVERPORT": "443"})"},
        {"all small letters", R"({"lastserveraddr": "zt.example.org", "lastadminname": "admin", "lastserverport": "443"})"},
        {"mixed per value", R"({"lastserverADDR": "zt.example.org", "LastAdminName": "admin", "lastServerPort": "443"})"},
    };
    // The names inside the record are fixed and do not follow the spelling found in the store.
    const Json expected = Json::parse(R"([{"rsAddr": "zt.example.org", "rsName": "admin", "rsPort": "443"}])");
    start_as("windows");
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        write_file(registry_stand_in(), row.values);
        CapturedStdout output;
        EXPECT_EQ(Json(user_server_list()), expected);
    }
}

TEST(RegistryValues, NameTable_FoundWhateverTheCase)
{
    platform::RegistryValues values;
    values.emplace("lastServerAddr", "zt.example.org");
    // Adds letters beyond ASCII, to show that case is ignored for these as well.
    values.emplace("Größe", 1);
    struct Case {
        const char* name;
        bool found;
    };
    // Only case may differ: a missing last letter or a trailing blank makes another name. Letters
    // are compared one to one, so "GRÖßE" finds "Größe", but "GRÖSSE" does not, as "ß" is not
    // expanded to "SS".
    const Case cases[] = {
        {"lastServerAddr", true}, {"LASTSERVERADDR", true}, {"lastserveraddr", true}, {"LastServerAddr", true},
        {"lastServerAdd", false}, {"lastServerAddr ", false}, {"GRÖSSE", false}, {"GRÖßE", true}, {"größe", true},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(values.contains(row.name), row.found);
    }
    // A second name that differs only in case is the same value.
    EXPECT_FALSE(values.emplace("LASTSERVERADDR", "other").second);
}

TEST_F(EmulatedHost, UserServerList_MacosFileOnWindowsHost_NotRead)
{
    // The file would be readable on macOS, so the empty result comes from the host and not from a
    // missing file.
    write_file(preferences(), preferences_xml);
    start_as("windows");
    EXPECT_TRUE(user_server_list().empty());
}

} // namespace
