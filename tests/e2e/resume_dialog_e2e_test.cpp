// The window's question after a stopped run: main_app's run is stopped by a failed profile
// upload, then the window is given the same packs and server and Upload is pressed. The question
// names where the run stopped, and Cancel leaves the server and cache/logs as they were. The
// picture of the question over the window in docs/ comes from here (e2e-screenshots/ in the
// build folder).
#include "support/e2e_fixture.h"
#include "support/window_e2e.h"

#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using e2e::Host;

// Two packs uploaded by main_app and stopped by a failed profile upload; then the window.
class ResumeDialog : public e2e::WindowQuestionTest {
protected:
    ResumeDialog()
        : WindowQuestionTest("check macOS macOS Security Essentials.zip\ncheck Reports Device Health Reports.zip\n")
    {
    }

    void stop_a_run()
    {
        start_simulator(e2e::failing_profile_upload());
        install_program(Host::macos);
        place_sample_pack("macos", "macOS Security Essentials");
        place_sample_pack("reports", "Device Health Reports");
        stage_cached_packs();
        const e2e::ProgramRun stopped = run_main_app();
        ASSERT_TRUE(stopped.finished) << stopped.standard_output;
    }
};

TEST_F(ResumeDialog, RunStoppedThenUploadFromWindowCancelled_AskedWhereItStoppedNothingSent)
{
    stop_a_run();
    if (HasFatalFailure())
        return;
    expect_cancel_sends_nothing("resume-dialog.png");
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
    const e2e::ProgramRun window = run_window_script(script);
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
