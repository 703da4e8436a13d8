// CTest labels: plist (it reads or writes property lists, so it also runs against libplist 2.7)
// Names with letters outside ASCII and outside the basic plane, everywhere a user can put them:
// the folder the program is installed in, a pack, its collection folder, a fileset, a profile,
// a query and a dashboard. Under both host emulations, from the console and from the window,
// the Admin tool must receive the exact UTF-8 bytes of the fileset's path and group, the tab
// must list the pack by its name, and the log and the dashboard file must carry the names.
#include "common/path_text.h"
#include "support/e2e_fixture.h"

#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using e2e::completion_line;
using e2e::EndToEndTest;
using e2e::Host;

namespace {

// Spelled as UTF-8 bytes: é, Ä, 日本 and 😀.
const std::string install_parent = "Zo\xC3\xAB \xC3\x84 \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80";
const std::string collection = "S\xC3\xA9" "curit\xC3\xA9 \xC3\x84 \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80";
const std::string pack = collection + ".zip";
const std::string fileset = "Outils \xC3\xA9 \xF0\x9F\x98\x80.fileset";
const std::string profile = "Profil \xC3\x84 \xE6\x97\xA5\xE6\x9C\xAC.mobileconfig";
const std::string query = "IQ_Requ\xC3\xAA" "te \xE6\x97\xA5\xE6\x9C\xAC.json";
const std::string dashboard = "DR_Tableau \xC3\xA9 \xF0\x9F\x98\x80.json";

enum class Entry { console, window };

struct Run {
    Host host;
    Entry entry;
};

std::string run_name(const ::testing::TestParamInfo<Run>& info)
{
    return e2e::host_name(info.param.host) + (info.param.entry == Entry::console ? "Console" : "Window");
}

void PrintTo(const Run& run, std::ostream* out)
{
    *out << e2e::host_name(run.host) << (run.entry == Entry::console ? " console" : " window");
}

std::string profile_bytes()
{
    std::ifstream in(fs::path(ZT_SOURCE_DIR) / "tests/fixtures/profiles/identifier_ends_with_uuid.mobileconfig",
                     std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string query_bytes()
{
    return Json{{"id", 81}, {"name", "Requ\xC3\xAA" "te \xE6\x97\xA5\xE6\x9C\xAC"}, {"query", "SELECT device_name FROM devices"}}
               .dump(2) +
           "\n";
}

std::string dashboard_bytes()
{
    const Json target = {{"refId", "A"}, {"target", "81"}};
    const Json panel = {{"type", "stat"}, {"title", "Tableau \xC3\xA9"}, {"targets", {target}}};
    return Json{{"title", "Tableau \xC3\xA9 \xF0\x9F\x98\x80"}, {"panels", {panel}}}.dump(2) + "\n";
}

const Json* payload_of_type(const Json& state, const std::string& type)
{
    for (const Json& payload : state["payloads"])
        if (payload["payload_type"] == type)
            return &payload;
    return nullptr;
}

class NonAsciiNames : public EndToEndTest, public ::testing::WithParamInterface<Run> {
protected:
    std::string upload_from_the_window()
    {
        const e2e::Credentials account = credentials();
        const fs::path dump = work_folder() / "window.json";
        const fs::path script = work_folder() / "upload.script";
        std::ofstream out(script, std::ios::binary);
        out << "check macOS " << pack << "\n"
            << "fill server " << account.server << "\n"
            << "fill admin " << account.admin_user << "\n"
            << "fill password " << account.admin_password << "\n"
            << "fill token " << account.token << "\n"
            << "upload\n"
            << "wait-log " << completion_line << "\n"
            << "wait-idle\n"
            << "dump " << path_to_utf8(dump) << "\n"
            << "quit\n";
        out.close();
        const e2e::ProgramRun run = run_program(program_folder() / "Zenthora Uploader", {"--script", path_to_utf8(script)});
        EXPECT_TRUE(run.finished) << run.standard_output << run.standard_error;
        EXPECT_EQ(run.exit_code, 0) << run.standard_output << run.standard_error;
        return fs::exists(dump) ? e2e::read_json(dump)["log"].get<std::string>() + "\n" : std::string();
    }

    std::string upload_from_the_console()
    {
        stage_cached_packs();
        const e2e::ProgramRun run = run_main_app();
        EXPECT_TRUE(run.finished) << run.standard_output;
        EXPECT_EQ(run.exit_code, 0) << run.standard_error;
        return run.standard_output;
    }
};

} // namespace

TEST_P(NonAsciiNames, InstallFolderPackFilesetProfileAndDashboard_KeepTheirNamesEndToEnd)
{
    start_simulator();
    install_program(GetParam().host, install_parent);
    make_pack("macos", pack,
              {{collection + "/", ""},
               {collection + "/" + fileset, "tool bytes"},
               {collection + "/" + profile, profile_bytes()},
               {collection + "/" + query, query_bytes()},
               {collection + "/" + dashboard, dashboard_bytes()}});
    ASSERT_NE(path_to_utf8(program_folder()).find(install_parent), std::string::npos);

    // The window lists the pack under its name on its tab.
    const e2e::ProgramRun folders = run_program(program_folder() / "Zenthora Uploader", {"--print-folders"});
    EXPECT_NE(folders.standard_output.find("tab macOS: " + pack + "\n"), std::string::npos) << folders.standard_output;
    EXPECT_NE(folders.standard_output.find("base folder: " + path_to_utf8(base_folder()) + "\n"), std::string::npos)
        << folders.standard_output;

    const std::string log = GetParam().entry == Entry::console ? upload_from_the_console() : upload_from_the_window();
    ASSERT_NE(log.find(completion_line), std::string::npos) << log;

    // The Admin tool got the fileset's path and the group's name as UTF-8, byte for byte.
    const Json state = simulator().state();
    const Json* imported = payload_of_type(state, "fileset");
    ASSERT_NE(imported, nullptr) << state.dump(2);
    const fs::path extracted_fileset = base_folder() / "extracted" / utf8_to_path(collection) / utf8_to_path(fileset);
    EXPECT_EQ((*imported)["source_path"], path_to_utf8(extracted_fileset));
    EXPECT_EQ((*imported)["name"], "Outils \xC3\xA9 \xF0\x9F\x98\x80");
    const Json* group = payload_of_type(state, "fileset_group");
    ASSERT_NE(group, nullptr) << state.dump(2);
    EXPECT_EQ((*group)["name"], collection);
    // The server learns the profile's name from the upload's file name.
    const Json* uploaded = payload_of_type(state, "profile");
    ASSERT_NE(uploaded, nullptr) << state.dump(2);
    EXPECT_NE(uploaded->dump().find("\"" + profile + "\""), std::string::npos) << uploaded->dump();

    // The dashboard file is written under its own name, and the log names everything as it is.
    const fs::path dashboards = base_folder() / "cache" / "dashboards";
    EXPECT_TRUE(fs::is_regular_file(dashboards / utf8_to_path(dashboard))) << path_to_utf8(dashboards);
    for (const std::string& line : {"    Inventory Query: " + query, "Dashboard file created: " + path_to_utf8(dashboards) +
                                                                        "/" + dashboard,
                                    "    Fileset Group name: " + collection})
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
    EXPECT_NE(log.find(fileset), std::string::npos) << log;
    EXPECT_NE(log.find(profile), std::string::npos) << log;
}

INSTANTIATE_TEST_SUITE_P(BothHostsBothEntries, NonAsciiNames,
                         ::testing::Values(Run{Host::macos, Entry::console}, Run{Host::windows, Entry::console},
                                           Run{Host::macos, Entry::window}, Run{Host::windows, Entry::window}),
                         run_name);
