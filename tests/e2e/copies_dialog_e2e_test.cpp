// Uploading again packs that completed on the same server: main_app uploads two sample packs to
// the simulator, then the same packs are uploaded once more. The window asks first (Cancel sends
// nothing and leaves no run's files; Upload Again creates the second copies), main_app warns, and
// main_app --strict refuses unless --again is given. The packs' custom-field files hold one field
// each, so every custom field is there twice after the second upload: only a file's first field
// gets a free name, and a further one already on the server is used, not copied. The picture of the question over the window in docs/ comes from here (e2e-screenshots/
// in the build folder).
#include "support/e2e_fixture.h"
#include "support/window_e2e.h"

#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using e2e::completion_line;
using e2e::Host;

std::size_t count_of(const std::string& text, const std::string& part)
{
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++count;
    return count;
}

class CopiesDialog : public e2e::WindowQuestionTest {
protected:
    CopiesDialog()
        : WindowQuestionTest("check tvOS Apple TV Conference Rooms.zip\ncheck Reports Device Health Reports.zip\n")
    {
    }

    // Two packs uploaded by main_app, completed.
    void complete_a_run()
    {
        e2e::SimulatorSetup setup;
        setup.seed = e2e::read_json(e2e::samples_folder() / "seed" / "clashes.json");
        start_simulator(setup);
        install_program(Host::macos);
        place_sample_pack("tvos", "Apple TV Conference Rooms");
        place_sample_pack("reports", "Device Health Reports");
        stage_cached_packs();
        const e2e::ProgramRun completed = main_app({});
        ASSERT_NE(completed.standard_output.find(completion_line), std::string::npos) << completed.standard_output;
        ASSERT_TRUE(wait_for_model_updates(1));
        first_ = simulator().state();
    }

    e2e::ProgramRun main_app(const std::vector<std::string>& arguments)
    {
        e2e::ProgramRun run = run_main_app_with_arguments(arguments);
        EXPECT_TRUE(run.finished) << run.standard_output;
        return run;
    }

    // Every kind the run creates is there twice as often as after the first run, beside the seed.
    void expect_second_copies(const Json& seed)
    {
        const Json state = simulator().state();
        for (const char* kind : {"smart_groups", "deployments", "query_groups", "queries", "custom_fields"}) {
            SCOPED_TRACE(kind);
            const std::size_t seeded = seed.value(kind, Json::array()).size();
            const std::size_t first_run = first_.at(kind).size() - seeded;
            EXPECT_GT(first_run, 0u);
            EXPECT_EQ(state.at(kind).size(), seeded + 2 * first_run);
        }
    }

    Json first_;
};

TEST_F(CopiesDialog, CompletedRunThenUploadFromWindow_CancelSendsNothingUploadAgainCreatesSecondCopies)
{
    complete_a_run();
    if (HasFatalFailure())
        return;
    const Json seed = e2e::read_json(e2e::samples_folder() / "seed" / "clashes.json");

    // Cancel: the question is pictured, nothing is sent and no run's files are left.
    expect_cancel_sends_nothing("copies-dialog.png");
    if (HasFatalFailure())
        return;

    // Upload Again: the run warns, completes and creates every object a second time.
    const fs::path dump = work_folder() / "window.json";
    const fs::path script = work_folder() / "copies.script";
    write_script(script, "answer Upload Again\nupload\nwait-log Summary of this run:\nwait-idle\ndump " +
                             dump.string() + "\nquit\n");
    const e2e::ProgramRun again = run_window_script(script);
    ASSERT_TRUE(again.finished) << again.standard_error;
    ASSERT_EQ(again.exit_code, 0) << again.standard_error;
    ASSERT_TRUE(wait_for_model_updates(2));
    const std::string log = e2e::read_json(dump)["log"].get<std::string>();
    EXPECT_NE(log.find("WARNING: these packs were uploaded to localhost by the run of "), std::string::npos) << log;
    EXPECT_NE(log.find(completion_line), std::string::npos) << log;
    EXPECT_GT(log.find("Summary of this run:"), log.find(completion_line)) << log;
    expect_second_copies(seed);
}

TEST_F(CopiesDialog, CompletedRunThenMainApp_WarnsStrictRefusesUntilAgain)
{
    complete_a_run();
    if (HasFatalFailure())
        return;
    const Json seed = e2e::read_json(e2e::samples_folder() / "seed" / "clashes.json");
    const std::size_t requests_after_run = simulator().requests().size();

    const e2e::ProgramRun refused = main_app({"--strict"});
    EXPECT_EQ(refused.exit_code, 1);
    EXPECT_NE(refused.standard_output.find("WARNING: these packs were uploaded to localhost by the run of "),
              std::string::npos)
        << refused.standard_output;
    EXPECT_NE(refused.standard_output.find("Nothing was sent to the server. Give --again to upload the same packs "
                                           "again."),
              std::string::npos)
        << refused.standard_output;
    EXPECT_EQ(refused.standard_output.find(completion_line), std::string::npos);
    EXPECT_EQ(simulator().requests().size(), requests_after_run) << "a refused run sent a request";

    const e2e::ProgramRun again = main_app({"--strict", "--again"});
    EXPECT_EQ(again.exit_code, 0) << again.standard_output;
    EXPECT_EQ(count_of(again.standard_output, "WARNING: these packs were uploaded"), 1u) << again.standard_output;
    EXPECT_LT(again.standard_output.find("WARNING: these packs"), again.standard_output.find("Extracting zip files"));
    EXPECT_NE(again.standard_output.find(completion_line), std::string::npos) << again.standard_output;
    ASSERT_TRUE(wait_for_model_updates(2));
    expect_second_copies(seed);
}

} // namespace
