// Names outside ASCII on Windows's own path API: the zip unpacked into an install folder named
// with "é", "Ä", "日本" and an emoji, a pack, its collection folder, a fileset, a profile, a query
// and a dashboard named so, uploaded by main_app.exe under Wine. Wide-character paths all the
// way: the pack is found and extracted, the Admin tool receives the fileset's path and group as
// typed (CommandLineToArgvW), the dashboard file is written under its own name.
#include "support/wine_fixture.h"

#include <fstream>
#include <iterator>

namespace fs = std::filesystem;

namespace {

using e2e::completion_line;

// Spelled as UTF-8 bytes: é, Ä, 日本 and 😀.
const std::string install_parent = "Zo\xC3\xAB \xC3\x84 \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80";
const std::string collection = "S\xC3\xA9" "curit\xC3\xA9 \xC3\x84 \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80";
const std::string fileset = "Outils \xC3\xA9 \xF0\x9F\x98\x80.fileset";
const std::string profile = "Profil \xC3\x84 \xE6\x97\xA5\xE6\x9C\xAC.mobileconfig";
const std::string query = "IQ_Requ\xC3\xAA" "te \xE6\x97\xA5\xE6\x9C\xAC.json";
const std::string dashboard = "DR_Tableau \xC3\xA9 \xF0\x9F\x98\x80.json";

std::string file_bytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

fs::path utf8_path(const std::string& text)
{
    return fs::path(std::u8string(text.begin(), text.end()));
}

using NonAsciiNamesUnderWine = wine::WineTest;

TEST_F(NonAsciiNamesUnderWine, InstallFolderPackFilesetProfileAndDashboard_KeepTheirNames)
{
    start_simulator();
    install_windows_program(install_parent);
    const std::string query_json =
        Json{{"id", 81}, {"name", "Requ\xC3\xAA" "te"}, {"query", "SELECT device_name FROM devices"}}.dump(2) + "\n";
    const Json panel = {{"type", "stat"}, {"title", "Tableau"}, {"targets", {{{"refId", "A"}, {"target", "81"}}}}};
    make_pack("windows", collection + ".zip",
              {{collection + "/", ""},
               {collection + "/" + fileset, "tool bytes"},
               {collection + "/" + profile,
                file_bytes(fs::path(ZT_SOURCE_DIR) / "tests/fixtures/profiles/identifier_ends_with_uuid.mobileconfig")},
               {collection + "/" + query, query_json},
               {collection + "/" + dashboard, Json{{"title", "Tableau"}, {"panels", {panel}}}.dump(2) + "\n"}});
    stage_cached_packs();

    const e2e::ProgramRun run = run_main_app_exe(credentials());
    ASSERT_TRUE(run.finished) << run.standard_output << run.standard_error;
    ASSERT_NE(run.standard_output.find(completion_line), std::string::npos) << run.standard_output << run.standard_error;

    // The Admin tool got the fileset's Windows path and the group's name exactly.
    const std::string windows_fileset =
        windows_path(base_folder() / "extracted" / utf8_path(collection) / utf8_path(fileset));
    ASSERT_TRUE(windows_fileset.find(install_parent) != std::string::npos) << windows_fileset;
    bool imported = false;
    for (const Json& start : admin_arguments()) {
        const Json& arguments = start["arguments"];
        if (arguments.size() == 12 && arguments[8] == "--importFileset") {
            EXPECT_EQ(arguments[9], windows_fileset) << start["command_line"].dump();
            EXPECT_EQ(arguments[11], collection) << start["command_line"].dump();
            imported = true;
        }
    }
    EXPECT_TRUE(imported) << run.standard_output;
    const Json state = simulator().state();
    bool profile_named = false;
    for (const Json& payload : state["payloads"])
        profile_named = profile_named || payload["name"] == profile;
    EXPECT_TRUE(profile_named) << state.dump(2);

    const fs::path dashboards = base_folder() / "cache" / "dashboards";
    EXPECT_TRUE(fs::is_regular_file(dashboards / utf8_path(dashboard)));
    for (const std::string& name : {collection, fileset, profile, query})
        EXPECT_NE(run.standard_output.find(name), std::string::npos) << name << "\n" << run.standard_output;
}

} // namespace
