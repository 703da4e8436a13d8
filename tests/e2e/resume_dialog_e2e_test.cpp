// The window's question after a stopped run: main_app's run is stopped by a failed profile
// upload, then the window is given the same packs and server and Upload is pressed. The question
// names where the run stopped, and Cancel leaves the server and cache/logs as they were. The
// picture of the question over the window in docs/ comes from here (e2e-screenshots/ in the
// build folder).
#include "support/e2e_fixture.h"

#include "support/test_support.h"

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using e2e::EndToEndTest;
using e2e::Host;

std::vector<fs::path> run_files(const fs::path& logs)
{
    std::vector<fs::path> files;
    std::error_code missing;
    for (const auto& entry : fs::directory_iterator(logs, missing))
        files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

// Two packs uploaded by main_app and stopped by a failed profile upload; then the window.
class ResumeDialog : public EndToEndTest {
protected:
    void stop_a_run()
    {
        e2e::SimulatorSetup setup;
        setup.seed = e2e::read_json(e2e::samples_folder() / "seed" / "clashes.json");
        setup.faults = Json{{"rules", Json::array({{{"method", "POST"}, {"path", "/api/payloads/v1/apple-profiles"},
                                                    {"status", 500}}})}};
        start_simulator(setup);
        install_program(Host::macos);
        place_sample_pack("macos", "macOS Security Essentials");
        place_sample_pack("reports", "Device Health Reports");
        stage_cached_packs();
        const e2e::ProgramRun stopped = run_main_app();
        ASSERT_TRUE(stopped.finished) << stopped.standard_output;
    }

    // A window script that ticks the same packs and types the same details, then `rest`.
    void write_script(const fs::path& script, const std::string& rest) const
    {
        const e2e::Credentials account = credentials();
        std::ofstream(script) << "check macOS macOS Security Essentials.zip\n"
                              << "check Reports Device Health Reports.zip\n"
                              << "fill server " << account.server << "\n"
                              << "fill admin " << account.admin_user << "\n"
                              << "fill password " << account.admin_password << "\n"
                              << "fill token " << account.token << "\n"
                              << rest;
    }
};

TEST_F(ResumeDialog, RunStoppedThenUploadFromWindowCancelled_AskedWhereItStoppedNothingSent)
{
    stop_a_run();
    if (HasFatalFailure())
        return;
    const fs::path logs = base_folder() / "cache" / "logs";
    const std::vector<fs::path> files_after_stop = run_files(logs);
    ASSERT_EQ(files_after_stop.size(), 2u) << "the stopped run's log and record";
    const std::size_t requests_after_stop = simulator().requests().size();

    const fs::path screenshots = fs::path(ZT_BINARY_DIR) / "e2e-screenshots";
    fs::create_directories(screenshots);
    const fs::path picture = screenshots / "resume-dialog.png";
    fs::remove(picture);
    const fs::path dump = work_folder() / "window.json";
    const fs::path script = work_folder() / "resume.script";
    write_script(script, "dialog-screenshot " + picture.string() + "\nanswer Cancel\nupload\ndump " + dump.string() +
                             "\nquit\n");
    const e2e::ProgramRun window = run_program(program_folder() / "Zenthora Uploader", {"--script", script.string()});
    ASSERT_TRUE(window.finished) << window.standard_error;
    ASSERT_EQ(window.exit_code, 0) << "the question was not asked: " << window.standard_error;

    EXPECT_TRUE(fs::exists(picture));
    const Json state = e2e::read_json(dump);
    EXPECT_FALSE(state["running"].get<bool>());
    EXPECT_TRUE(state["upload_enabled"].get<bool>());
    EXPECT_EQ(simulator().requests().size(), requests_after_stop) << "a cancelled Upload sent a request";
    EXPECT_EQ(run_files(logs), files_after_stop) << "a cancelled Upload left a run's files";
}

// Resume in the question: the window's run takes over from the stopped run's record, so the
// objects it created are not created again and the rest is created once.
TEST_F(ResumeDialog, RunStoppedThenResumedFromWindow_CreatesOnlyWhatWasLeft)
{
    stop_a_run();
    if (HasFatalFailure())
        return;
    const Json stopped = simulator().state();
    ASSERT_EQ(stopped["smart_groups"].size(), 1u);
    ASSERT_TRUE(stopped["deployments"].empty());

    const fs::path dump = work_folder() / "window.json";
    const fs::path script = work_folder() / "resume.script";
    write_script(script, "answer Resume\nupload\nwait-log COMPLETED.\nwait-idle\ndump " + dump.string() + "\nquit\n");
    const e2e::ProgramRun window = run_program(program_folder() / "Zenthora Uploader", {"--script", script.string()});
    ASSERT_TRUE(window.finished) << window.standard_error;
    ASSERT_EQ(window.exit_code, 0) << window.standard_error;
    ASSERT_TRUE(wait_for_model_updates(1));

    const std::string log = e2e::read_json(dump).dump();
    EXPECT_NE(log.find("Resuming the run of"), std::string::npos) << log;
    EXPECT_NE(log.find("Already created by the run of"), std::string::npos) << log;
    const Json state = simulator().state();
    EXPECT_EQ(state["smart_groups"].size(), 1u) << "the smart group was created again";
    EXPECT_EQ(state["custom_fields"], stopped["custom_fields"]);
    EXPECT_EQ(state["deployments"].size(), 1u);
    std::size_t groups_named_after_the_collection = 0;
    for (const Json& payload : state["payloads"])
        groups_named_after_the_collection += payload["payload_type"] == "fileset_group" &&
                                             payload["name"].get<std::string>().starts_with("macOS Security Essentials");
    // The seed's group of that name, and the one run's group.
    EXPECT_EQ(groups_named_after_the_collection, 2u);
}

} // namespace
