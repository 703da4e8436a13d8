// Two programs on one base folder: a second main_app started while the first is inside a fileset
// import is refused, naming the first, before it empties or sends anything; SIGTERM of main_app
// during an import ends the Admin tool with it; and the lock such a run leaves is taken over by
// the next run, saying so.
#include "common/json.h"
#include "support/e2e_fixture.h"
#include "support/fault_run.h"
#include "support/test_support.h"

#include <QProcess>
#include <gtest/gtest.h>

#include <csignal>
#include <thread>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// The import of the first fileset waits this long at the server, far beyond what a test takes.
constexpr int import_stall_seconds = 90;

class RunLockEndToEnd : public e2e::EndToEndTest {
protected:
    void SetUp() override
    {
        EndToEndTest::SetUp();
        e2e::SimulatorSetup setup;
        setup.faults = Json::array(
            {Json{{"method", "POST"}, {"path", "/_sim/admin/import"}, {"stall_seconds", import_stall_seconds}}});
        start_simulator(setup);
        install_program(e2e::Host::macos);
        place_sample_pack("macos", "macOS Security Essentials");
        stage_cached_packs();
    }

    std::string typed_credentials() const
    {
        const e2e::Credentials given = credentials();
        return given.server + "\n" + given.token + "\n" + given.admin_user + "\n" + given.admin_password + "\n";
    }

    fs::path first_output() const { return work_folder() / "first_run.out"; }
    fs::path lock_file() const { return base_folder() / "cache" / "run.lock"; }

    static std::string command_line_of(long long process)
    {
        std::error_code missing;
        const fs::path file = fs::path("/proc") / std::to_string(process) / "cmdline";
        return fs::exists(file, missing) ? test_support::read_file(file) : std::string();
    }

    // A process that ended was reaped by its parent, or is a zombie left to the namespace's init.
    static bool process_gone(long long process)
    {
        std::error_code missing;
        const fs::path status = fs::path("/proc") / std::to_string(process) / "status";
        if (!fs::exists(status, missing))
            return true;
        return test_support::read_file(status).find("State:\tZ") != std::string::npos;
    }

    // Starts main_app and returns once its Admin tool is inside the stalled import; the tool's
    // process, as the lock file names it.
    long long start_run_held_in_an_import()
    {
        first_ = start_program(program_folder() / "main_app", {}, typed_credentials(), first_output());
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (std::chrono::steady_clock::now() < deadline && first_->state() != QProcess::NotRunning) {
            const Json holder = parse_json_or_discarded(test_support::read_file(lock_file()));
            const Json tool = holder.is_object() ? holder.value("admin_tool_process", Json()) : Json();
            if (tool.is_number_integer() && command_line_of(tool.get<long long>()).find("--importFileset") != std::string::npos)
                return tool.get<long long>();
            std::this_thread::sleep_for(50ms);
        }
        ADD_FAILURE() << "main_app never reached the fileset import:\n" << test_support::read_file(first_output());
        return 0;
    }

    void TearDown() override
    {
        if (first_ && first_->state() != QProcess::NotRunning) {
            first_->kill();
            first_->waitForFinished(5000);
        }
        first_.reset();
        EndToEndTest::TearDown();
    }

    std::unique_ptr<QProcess> first_;
};

TEST_F(RunLockEndToEnd, SecondMainApp_WhileTheFirstImports_RefusedNamingTheFirstTouchingAndSendingNothing)
{
    const long long tool = start_run_held_in_an_import();
    ASSERT_GT(tool, 0);
    const auto downloads = e2e::snapshot(downloads_folder());
    const auto extracted = e2e::snapshot(base_folder() / "extracted");
    ASSERT_FALSE(extracted.empty()) << "the first run has extracted nothing";
    const std::size_t requests = simulator().requests().size();
    const std::string holder = test_support::read_file(lock_file());

    const e2e::ProgramRun second = run_main_app_with_arguments({"--strict"});

    ASSERT_TRUE(second.finished);
    EXPECT_EQ(second.exit_code, 1);
    const std::string first_process = std::to_string(first_->processId());
    EXPECT_NE(second.standard_output.find("Another run is using the folder " + base_folder().string() +
                                          ": main_app, started "),
              std::string::npos)
        << second.standard_output;
    EXPECT_NE(second.standard_output.find(" (process " + first_process +
                                          "). Wait for it to end, then start again. Nothing was emptied or sent."),
              std::string::npos)
        << second.standard_output;
    // Refused before the prompts: it asked nothing.
    EXPECT_EQ(second.standard_output.find("Server"), std::string::npos) << second.standard_output;
    EXPECT_EQ(e2e::snapshot(downloads_folder()), downloads) << "downloads changed under the first run";
    EXPECT_EQ(e2e::snapshot(base_folder() / "extracted"), extracted) << "extracted changed under the first run";
    EXPECT_EQ(simulator().requests().size(), requests) << "the refused run sent a request";
    EXPECT_EQ(test_support::read_file(lock_file()), holder) << "the refused run wrote into the first run's lock";
    std::error_code none;
    std::size_t records = 0;
    for (const auto& entry : fs::directory_iterator(base_folder() / "cache" / "logs", none))
        records += entry.path().extension() == ".json";
    EXPECT_EQ(records, 0u) << "the refused run left a record";
}

TEST_F(RunLockEndToEnd, Sigterm_DuringAnImport_EndsTheAdminToolAndTheNextRunTakesTheLockOver)
{
    const long long tool = start_run_held_in_an_import();
    ASSERT_GT(tool, 0);

    const long long first_process = first_->processId();
    ASSERT_EQ(::kill(static_cast<pid_t>(first_process), SIGTERM), 0);
    ASSERT_TRUE(first_->waitForFinished(10000));
    EXPECT_EQ(first_->exitStatus(), QProcess::CrashExit) << "main_app did not end by the signal";
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (!process_gone(tool) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(50ms);
    EXPECT_TRUE(process_gone(tool)) << "the Admin tool's import outlived main_app: " << command_line_of(tool);

    // The killed run's lock still names it and its tool; both are gone, so a plan takes it over.
    const Json left = parse_json_or_discarded(test_support::read_file(lock_file()));
    EXPECT_EQ(left.value("admin_tool_process", Json()), tool) << left.dump();
    const e2e::ProgramRun next = run_main_app_with_arguments({"--plan"});
    ASSERT_TRUE(next.finished);
    EXPECT_EQ(next.exit_code, 0) << next.standard_output;
    EXPECT_NE(next.standard_output.find("\nThe run main_app, started "), std::string::npos) << next.standard_output;
    EXPECT_NE(next.standard_output.find(" (process " + std::to_string(first_process) +
                                        ") ended without letting go of the folder " + base_folder().string() +
                                        "; its lock is taken over."),
              std::string::npos)
        << next.standard_output;
    EXPECT_EQ(next.standard_output.find("still runs"), std::string::npos) << next.standard_output;
    EXPECT_EQ(test_support::read_file(lock_file()), "") << "the plan kept the folder after it ended";
}

} // namespace
