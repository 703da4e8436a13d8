// "Zenthora Uploader.exe" of the Windows zip under Wine, on a virtual X display (xvfb-run),
// driven through its --script hook: it opens with the recent server that the Admin application
// left in Wine's registry and the packs in the cache, ticks two of them, uploads, and waits for
// the run's end. The simulator must hold what the Linux window test's run leaves there, and the
// log view the completion line; the program must still be there to say so and quit on its own
// (it used to fault when the run's thread ended). A picture of the window after the run is left
// in the build folder (wine-screenshots/window-after-run.png), from which
// docs/window-windows-wine.png is refreshed; the entry fields show their text only with the
// prefix template's font replacements.
#include "support/wine_fixture.h"

#include <algorithm>
#include <fstream>

namespace fs = std::filesystem;

namespace {

const char* const admin_key = "Software\\Zenthora\\Zenthora Admin";
const char* const completion_line = "COMPLETED.  Enjoy your new material once the Update Model has finished";

std::vector<std::string> names_in(const Json& objects, const char* key)
{
    std::vector<std::string> names;
    for (const Json& object : objects)
        names.push_back(object.at(key).get<std::string>());
    std::sort(names.begin(), names.end());
    return names;
}

bool has_line(const std::string& log, const std::string& line)
{
    return ("\n" + log + "\n").find("\n" + line + "\n") != std::string::npos;
}

using UploadWindowUnderWine = wine::WineTest;

TEST_F(UploadWindowUnderWine, WindowExe_TwoPacksTicked_UploadsThemAndShowsTheCompletion)
{
    start_simulator();
    install_windows_program();
    const e2e::Credentials account = credentials();
    set_user_registry_value(admin_key, "lastServerAddr", "REG_SZ", account.server);
    set_user_registry_value(admin_key, "lastAdminName", "REG_SZ", account.admin_user);
    set_user_registry_value(admin_key, "lastServerPort", "REG_DWORD", "443");
    place_sample_pack("ios", "iOS Wi-Fi Onboarding");
    place_sample_pack("android", "Android Fleet Inventory");
    place_sample_pack("macos", "macOS Accessibility Defaults"); // shown, left unticked

    const fs::path screenshots = fs::path(ZT_BINARY_DIR) / "wine-screenshots";
    fs::create_directories(screenshots);
    const fs::path picture = screenshots / "window-after-run.png";
    fs::remove(picture);
    const fs::path dumps = work_folder() / "dumps";
    fs::create_directories(dumps);
    const fs::path script = work_folder() / "upload.script";
    std::ofstream(script, std::ios::binary) << "dump " << wine::z_drive_path(dumps / "opened.json") << "\n"
                                            << "check iOS iOS Wi-Fi Onboarding.zip\n"
                                            << "check Android Android Fleet Inventory.zip\n"
                                            << "tab Android\n"
                                            << "fill password " << account.admin_password << "\n"
                                            << "fill token " << account.token << "\n"
                                            << "upload\n"
                                            << "wait-log " << completion_line << "\n"
                                            << "wait-idle\n"
                                            << "screenshot " << wine::z_drive_path(picture) << "\n"
                                            << "dump " << wine::z_drive_path(dumps / "finished.json") << "\n"
                                            << "quit\n";

    const e2e::ProgramRun run = run_windows(windows_path(program_folder() / "Zenthora Uploader.exe"),
                                            {"--script", wine::z_drive_path(script)}, {}, {}, std::chrono::seconds(180));

    ASSERT_TRUE(run.finished) << run.standard_output << run.standard_error;
    ASSERT_EQ(run.exit_code, 0) << run.standard_output << run.standard_error;
    EXPECT_EQ(run.standard_output.find(account.admin_password), std::string::npos);
    EXPECT_EQ(run.standard_output.find(account.token), std::string::npos);

    const Json opened = e2e::read_json(dumps / "opened.json");
    EXPECT_EQ(opened["server"], account.server);
    EXPECT_EQ(opened["admin"], account.admin_user);
    EXPECT_FALSE(opened["busy_visible"].get<bool>());

    const Json finished = e2e::read_json(dumps / "finished.json");
    EXPECT_FALSE(finished["running"].get<bool>());
    EXPECT_TRUE(finished["upload_enabled"].get<bool>());
    const std::string log = finished["log"].get<std::string>();
    for (const std::string& line : {"Server Name: " + account.server, std::string("Collection packs downloaded:"),
                                   std::string("    iOS Wi-Fi Onboarding.zip"), std::string("    Android Fleet Inventory.zip"),
                                   std::string(completion_line)})
        EXPECT_TRUE(has_line(log, line)) << line << "\n" << log;
    EXPECT_EQ(log.find("Accessibility"), std::string::npos) << log;
    EXPECT_TRUE(fs::exists(picture)) << picture;

    std::vector<std::string> staged;
    for (const fs::directory_entry& entry : fs::directory_iterator(downloads_folder()))
        staged.push_back(entry.path().filename().string());
    std::sort(staged.begin(), staged.end());
    EXPECT_EQ(staged, (std::vector<std::string>{"Android Fleet Inventory.zip", "iOS Wi-Fi Onboarding.zip"}));

    ASSERT_TRUE(wait_for_model_updates(1));
    const Json state = simulator().state();
    EXPECT_EQ(names_in(state["custom_fields"], "field_name"),
              (std::vector<std::string>{"cf_play_status", "cf_wifi_profile_version"}));
    EXPECT_EQ(names_in(state["smart_groups"], "name"),
              (std::vector<std::string>{"Android - managed Play account missing", "iOS - Wi-Fi profile missing"}));
    EXPECT_EQ(state["payloads"].size(), 2u);
    for (const Json& payload : state["payloads"])
        EXPECT_EQ(payload["payload_type"], "profile") << payload.dump();
    ASSERT_EQ(state["query_groups"].size(), 1u);
    EXPECT_EQ(state["query_groups"][0]["name"], "Android Fleet Inventory");
    EXPECT_EQ(names_in(state["queries"], "name"),
              (std::vector<std::string>{"Security patch level", "Storage encryption"}));
    EXPECT_EQ(state["model_updates"].size(), 1u);
}

} // namespace
