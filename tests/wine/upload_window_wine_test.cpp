// "Zenthora Uploader.exe" of the Windows zip under Wine, on a virtual X display (xvfb-run),
// driven through its --script hook: it opens with the recent server that the Admin application
// left in Wine's registry and the packs in the cache, ticks two of them, uploads, and waits for
// the run's end. The simulator must hold what the Linux window test's run leaves there, and the
// log view the completion line; the program must still be there to say so and quit on its own
// (it used to fault when the run's thread ended). A picture of the window after the run is left
// in the build folder (wine-screenshots/window-after-run.png), from which
// docs/window-windows-wine.png is refreshed; the log is then saved through the log view's menu
// with Return in its dialog. The entry fields show their text only with the
// prefix template's font replacements.
#include "support/wine_fixture.h"
#include "support/window_e2e.h"

#include "support/test_support.h"

#include <fstream>

namespace fs = std::filesystem;

namespace {

using e2e::completion_line;

const char* const admin_key = "Software\\Zenthora\\Zenthora Admin";

using UploadWindowUnderWine = wine::WineTest;

TEST_F(UploadWindowUnderWine, WindowExe_TwoPacksTicked_UploadsThemAndShowsTheCompletion)
{
    start_simulator();
    install_windows_program();
    const e2e::Credentials account = credentials();
    set_user_registry_value(admin_key, "lastServerAddr", "REG_SZ", account.server);
    set_user_registry_value(admin_key, "lastAdminName", "REG_SZ", account.admin_user);
    set_user_registry_value(admin_key, "lastServerPort", "REG_DWORD", "443");
    for (const auto& [category, pack] : e2e::two_pack_upload_cache())
        place_sample_pack(category, pack);

    const fs::path picture = e2e::fresh_picture("wine-screenshots", "window-after-run.png");
    const fs::path dumps = work_folder() / "dumps";
    fs::create_directories(dumps);
    // Saved with Return in the dialog, as a keyboard user saves it: the dialog opened from inside
    // the menu's action once crashed the program after the file was written.
    const fs::path saved = work_folder() / "saved log.txt";
    const fs::path script = work_folder() / "upload.script";
    std::ofstream(script, std::ios::binary) << "dump " << wine::z_drive_path(dumps / "opened.json") << "\n"
                                            << e2e::two_pack_upload_script(account)
                                            << "wait-log " << completion_line << "\n"
                                            << "wait-idle\n"
                                            << "screenshot " << wine::z_drive_path(picture) << "\n"
                                            << "save-log " << wine::z_drive_path(saved) << "\n"
                                            << "dump " << wine::z_drive_path(dumps / "finished.json") << "\n"
                                            << "quit\n";

    const e2e::ProgramRun run = run_windows(windows_path(program_folder() / "Zenthora Uploader.exe"),
                                            {"--script", wine::z_drive_path(script)}, {}, {}, std::chrono::seconds(180));

    ASSERT_TRUE(run.finished) << run.standard_output << run.standard_error;
    ASSERT_EQ(run.exit_code, 0) << run.standard_output << run.standard_error;
    EXPECT_EQ(run.standard_output.find(account.admin_password), std::string::npos);
    EXPECT_EQ(run.standard_output.find(account.token), std::string::npos);

    e2e::expect_opened_with_recent_server(e2e::read_json(dumps / "opened.json"), account);

    const Json finished = e2e::read_json(dumps / "finished.json");
    e2e::expect_idle(finished);
    const std::string log = finished["log"].get<std::string>();
    for (const std::string& line : e2e::two_pack_upload_log_lines(account))
        EXPECT_TRUE(e2e::has_line(log, line)) << line << "\n" << log;
    EXPECT_EQ(log.find("Accessibility"), std::string::npos) << log;
    // The copy is the run's own log, and the line that says so names it with backslashes.
    const std::string copy = test_support::read_file(saved);
    EXPECT_NE(copy.find(completion_line), std::string::npos) << copy;
    EXPECT_EQ(copy.find("Welcome to Zenthora"), std::string::npos) << copy;
    EXPECT_TRUE(e2e::has_line(log, "The log was saved as " + wine::z_drive_path(saved))) << log;
    EXPECT_TRUE(fs::exists(picture)) << picture;

    EXPECT_EQ(e2e::file_names_in(downloads_folder()),
              (std::vector<std::string>{"Android Fleet Inventory.zip", "iOS Wi-Fi Onboarding.zip"}));

    ASSERT_TRUE(wait_for_model_updates(1));
    e2e::expect_two_pack_upload_objects(simulator().state());
}

} // namespace
