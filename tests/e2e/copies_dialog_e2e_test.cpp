// Uploading again packs that completed on the same server: main_app uploads two sample packs to
// the simulator, then the same packs are uploaded once more. The window asks first (Cancel sends
// nothing and leaves no run's files; Upload Again creates the second copies), main_app warns, and
// main_app --strict refuses unless --again is given. The packs' custom-field files hold one field
// each: only a file's first field gets a free name, so a second field would clash on the second
// upload. The picture of the question over the window in docs/ comes from here (e2e-screenshots/
// in the build folder).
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

const std::string completion_line = "COMPLETED.  Enjoy your new material once the Update Model has finished";

std::vector<fs::path> run_files(const fs::path& logs)
{
    std::vector<fs::path> files;
    std::error_code missing;
    for (const auto& entry : fs::directory_iterator(logs, missing))
        files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

std::size_t count_of(const std::string& text, const std::string& part)
{
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++count;
    return count;
}

class CopiesDialog : public EndToEndTest {
protected:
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
        const e2e::Credentials given = credentials();
        const std::string input =
            given.server + "\n" + given.token + "\n" + given.admin_user + "\n" + given.admin_password + "\n";
        e2e::ProgramRun run = run_program(program_folder() / "main_app", arguments, input);
        EXPECT_TRUE(run.finished) << run.standard_output;
        return run;
    }

    // A window script that ticks the same packs and types the same details, then `rest`.
    void write_script(const fs::path& script, const std::string& rest) const
    {
        const e2e::Credentials account = credentials();
        std::ofstream(script) << "check tvOS Apple TV Conference Rooms.zip\n"
                              << "check Reports Device Health Reports.zip\n"
                              << "fill server " << account.server << "\n"
                              << "fill admin " << account.admin_user << "\n"
                              << "fill password " << account.admin_password << "\n"
                              << "fill token " << account.token << "\n"
                              << rest;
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
    const fs::path logs = base_folder() / "cache" / "logs";
    const std::vector<fs::path> files_after_run = run_files(logs);
    ASSERT_EQ(files_after_run.size(), 2u) << "the completed run's log and record";
    const std::size_t requests_after_run = simulator().requests().size();

    // Cancel: the question is pictured, nothing is sent and no run's files are left.
    const fs::path screenshots = fs::path(ZT_BINARY_DIR) / "e2e-screenshots";
    fs::create_directories(screenshots);
    const fs::path picture = screenshots / "copies-dialog.png";
    fs::remove(picture);
    const fs::path dump = work_folder() / "window.json";
    const fs::path script = work_folder() / "copies.script";
    write_script(script, "dialog-screenshot " + picture.string() + "\nanswer Cancel\nupload\ndump " + dump.string() +
                             "\nquit\n");
    const e2e::ProgramRun cancelled =
        run_program(program_folder() / "Zenthora Uploader", {"--script", script.string()});
    ASSERT_TRUE(cancelled.finished) << cancelled.standard_error;
    ASSERT_EQ(cancelled.exit_code, 0) << "the question was not asked: " << cancelled.standard_error;
    EXPECT_TRUE(fs::exists(picture));
    const Json state = e2e::read_json(dump);
    EXPECT_FALSE(state["running"].get<bool>());
    EXPECT_TRUE(state["upload_enabled"].get<bool>());
    EXPECT_EQ(simulator().requests().size(), requests_after_run) << "a cancelled Upload sent a request";
    EXPECT_EQ(run_files(logs), files_after_run) << "a cancelled Upload left a run's files";

    // Upload Again: the run warns, completes and creates every object a second time.
    write_script(script, "answer Upload Again\nupload\nwait-log Summary of this run:\nwait-idle\ndump " +
                             dump.string() + "\nquit\n");
    const e2e::ProgramRun again = run_program(program_folder() / "Zenthora Uploader", {"--script", script.string()});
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
