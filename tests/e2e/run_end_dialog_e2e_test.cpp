// The window's dialog after a run that stopped: all six sample categories in the cache, two packs
// ticked, and a server that answers the profile upload with 500. The dialog opens over the
// window when the run is over, says where it stopped and what to do and names the run's log,
// and the log view's last line says the same; Close closes it. The pictures of the six tabs and of
// the dialog in docs/ come from here (e2e-screenshots/ in the build folder).
#include "support/e2e_fixture.h"
#include "support/window_e2e.h"

#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using e2e::EndToEndTest;
using e2e::Host;

// The run's log in cache/logs: the one file named *.log.
std::vector<fs::path> run_logs(const fs::path& logs)
{
    std::vector<fs::path> found = e2e::files_in(logs);
    std::erase_if(found, [](const fs::path& file) { return file.extension() != ".log"; });
    return found;
}

TEST_F(EndToEndTest, WindowRunStoppedByFailedProfileUpload_DialogSaysWhereAndWhatToDo)
{
    start_simulator(e2e::failing_profile_upload());
    install_program(Host::macos);
    place_sample_pack("macos", "macOS Security Essentials");
    place_sample_pack("windows", "Windows Endpoint Baseline");
    place_sample_pack("android", "Android Fleet Inventory");
    place_sample_pack("ios", "iOS Wi-Fi Onboarding");
    place_sample_pack("tvos", "Apple TV Conference Rooms");
    place_sample_pack("reports", "Device Health Reports");

    const fs::path tabs_picture = e2e::fresh_picture("e2e-screenshots", "window-six-tabs.png");
    const fs::path dialog_picture = e2e::fresh_picture("e2e-screenshots", "run-end-dialog.png");
    const fs::path dump = work_folder() / "window.json";
    const fs::path script = work_folder() / "stopped.script";
    std::ofstream(script) << "screenshot " << tabs_picture.string() << "\n"
                          << "check macOS macOS Security Essentials.zip\n"
                          << "check Reports Device Health Reports.zip\n"
                          << fill_details_script()
                          << "dialog-screenshot " << dialog_picture.string() << "\n"
                          << e2e::upload_and_dump_at_end_dialog(dump);
    const e2e::ProgramRun window = run_window_script(script);
    ASSERT_TRUE(window.finished) << window.standard_error;
    ASSERT_EQ(window.exit_code, 0) << "the dialog did not open, or had no Close: " << window.standard_error;

    EXPECT_TRUE(fs::exists(tabs_picture));
    EXPECT_TRUE(fs::exists(dialog_picture));
    const Json state = e2e::read_json(dump);
    ASSERT_TRUE(state["end_dialog"].is_string()) << "no dialog was open after the run: " << state.dump(2);
    const std::string dialog = state["end_dialog"].get<std::string>();
    EXPECT_NE(dialog.find("The run stopped during the fileset, profile and deployment pass (collection macOS "
                          "Security Essentials)"),
              std::string::npos)
        << dialog;
    EXPECT_NE(dialog.find("press Upload again and choose Resume"), std::string::npos) << dialog;
    EXPECT_NE(dialog.find("Log of this run: "), std::string::npos) << dialog;

    // The log view ends with the same words.
    const std::string what_happened = dialog.substr(0, dialog.find('\n'));
    std::string log_view = state["log"].get<std::string>();
    while (!log_view.empty() && log_view.back() == '\n')
        log_view.pop_back();
    EXPECT_TRUE(log_view.substr(log_view.rfind('\n') + 1).starts_with(what_happened)) << log_view;
    const std::vector<fs::path> logs = run_logs(base_folder() / "cache" / "logs");
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_NE(dialog.find(logs[0].string()), std::string::npos) << dialog;
}

// The console prints the same story, with its own way to start again.
TEST_F(EndToEndTest, ConsoleRunStoppedByFailedProfileUpload_EndsWithTheSameWords)
{
    start_simulator(e2e::failing_profile_upload());
    install_program(Host::macos);
    place_sample_pack("macos", "macOS Security Essentials");
    stage_cached_packs();
    const e2e::ProgramRun run = run_main_app();
    ASSERT_TRUE(run.finished) << run.standard_output;
    std::string output = run.standard_output;
    while (!output.empty() && output.back() == '\n')
        output.pop_back();
    const std::string last_line = output.substr(output.rfind('\n') + 1);
    EXPECT_TRUE(last_line.starts_with("The run stopped during the fileset, profile and deployment pass (collection "
                                      "macOS Security Essentials): "))
        << output;
    EXPECT_NE(last_line.find("run main_app --resume last"), std::string::npos) << last_line;
}

} // namespace
