// The Admin tool's account check failing for reasons other than the account: the server not
// answering on its web port, a tool that crashes, one that cannot be started, and one the
// simulator has print its own words and exit with a status. The console and the window's log
// view say which it was, with what the tool printed last, and the run's record ends with it.
#include "support/e2e_fixture.h"
#include "support/window_e2e.h"
#include "support/test_support.h"

#include <sys/stat.h>

#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using e2e::EndToEndTest;
using e2e::Host;

constexpr std::string_view refused_message = "Incorrect credentials supplied.  Please correct and re-trigger upload";

// What prepare leaves at admin_path(): the installed tool untouched, a script that kills itself,
// or a script without the execute bit.
enum class Tool { simulator_stand_in, crashes, not_executable };

// One failure and what it must leave behind; both tests run every case. The faults count only with
// simulator_running, since prepare hands them over when it starts the simulator.
struct AccountCase {
    const char* name;
    bool simulator_running;
    Tool tool;
    Json faults;
    std::vector<std::string> line_starts; // lines the log holds, each matched by its start, in order
    // Must equal the record's end.result, and also picks which dialog text the window test
    // expects.
    std::string end;
    bool refused_message_shown;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in a failure
// instead of the struct's bytes.
void PrintTo(const AccountCase& c, std::ostream* out)
{
    *out << c.name;
}

// Begins with a comma because expect_story appends it to the reason, as in "(Permission denied),
// so the Zenthora ...".
const std::string not_checked = ", so the Zenthora Administrator account was not checked.";

std::vector<AccountCase> account_cases()
{
    // The starts stop before text that varies, such as the tool's path. In the last case the tool
    // prints the escape byte 0x1b, and the log must show it as the four characters \x1b.
    return {
        {"server_not_answering", false, Tool::simulator_stand_in, Json::array(),
         {"The server localhost cannot be reached from this computer on port 443 (",
          "The last line it printed:", "    Cannot reach the Zenthora server simulator: "},
         "server unreachable", false},
        {"tool_crashes", true, Tool::crashes, Json::array(),
         {"The Zenthora Admin tool at ", "The last line it printed:", "    checking the account"},
         "admin tool failed", false},
        {"tool_not_executable", true, Tool::not_executable, Json::array(), {"The Zenthora Admin tool at "},
         "admin tool failed", false},
        {"tool_prints_and_fails", true, Tool::simulator_stand_in,
         Json::array({{{"method", "POST"}, {"path", "/_sim/admin/auth"},
                       {"admin_output", "Zenthora Admin 9.1\n\x1b[31mLicence expired\x1b[0m\n"}, {"exit_status", 5}}}),
         {"The Zenthora Admin tool ended with status 5: the server did not accept",
          "The last lines it printed:", "    Zenthora Admin 9.1", "    \\x1b[31mLicence expired\\x1b[0m",
          std::string(refused_message)},
         "credentials refused", true},
    };
}


// The lines, each found by its start after the one before.
void expect_lines_in_order(const std::string& log, const std::vector<std::string>& starts)
{
    const std::vector<std::string> lines = test_support::lines_of(log);
    auto at = lines.begin();
    for (const std::string& start : starts) {
        // The search resumes after the previous match, so other lines may stand between two
        // starts, but one line cannot serve for both, and a right line in the wrong place fails.
        at = std::find_if(at, lines.end(), [&](const std::string& line) { return line.starts_with(start); });
        // Leaves only this helper, before at could step past the end; the caller's later checks
        // still run.
        ASSERT_NE(at, lines.end()) << "no line \"" << start << "\" in order in:\n" << log;
        ++at;
    }
}

class AccountCheck : public EndToEndTest, public ::testing::WithParamInterface<AccountCase> {
protected:
    void prepare(const AccountCase& c)
    {
        if (c.simulator_running) {
            e2e::SimulatorSetup setup;
            setup.faults = c.faults;
            start_simulator(setup);
        }
        // Comes before the tool is replaced, so that the scripts below take the place of the
        // installed file.
        install_program(Host::macos);
        // The stand-in is a hard link to the build's: it is replaced, never written through.
        if (c.tool == Tool::crashes) {
            fs::remove(admin_path());
            std::ofstream(admin_path()) << "#!/bin/sh\necho checking the account\nkill -SEGV $$\n";
            // A file made by ofstream has no execute bit; without this the case would fail to
            // start instead of crashing.
            fs::permissions(admin_path(), fs::perms::owner_all);
        }
        if (c.tool == Tool::not_executable) {
            fs::remove(admin_path());
            std::ofstream(admin_path()) << "#!/bin/sh\nexit 0\n";
            // Replaces all permission bits, so nobody may execute the file and starting it gives
            // "Permission denied", the reason expect_story looks for. The script's exit 0 is never
            // reached.
            fs::permissions(admin_path(), fs::perms::owner_read | fs::perms::owner_write);
        }
    }

    // Gives the first .json file found, which suits a test that makes a single run. With none it
    // gives a null value, whose "end" and "result" are null too, so the comparison in expect_story
    // fails instead of throwing.
    Json record() const
    {
        for (const fs::path& file : e2e::files_in(base_folder() / "cache" / "logs"))
            if (file.extension() == ".json")
                return e2e::read_json(file);
        return Json();
    }

    // Takes the console's output or the window's log alike, so both must tell the failure in the
    // same words.
    void expect_story(const AccountCase& c, const std::string& log)
    {
        expect_lines_in_order(log, c.line_starts);
        // Checked both ways: the message must be there when the account is refused, and absent
        // when the tool crashed, could not start or found no server.
        EXPECT_EQ(e2e::has_line(log, std::string(refused_message)), c.refused_message_shown) << log;
        EXPECT_EQ(record()["end"]["result"], c.end);
        if (c.tool == Tool::crashes) {
            EXPECT_NE(log.find("was ended by signal 11 (SIGSEGV) while checking the account" + not_checked),
                      std::string::npos)
                << log;
        }
        if (c.tool == Tool::not_executable) {
            EXPECT_NE(log.find("could not be started (Permission denied)" + not_checked), std::string::npos) << log;
        }
    }
};

TEST_P(AccountCheck, Console_SaysWhichFailureAndEndsTheRecordWithIt)
{
    const AccountCase& c = GetParam();
    prepare(c);
    e2e::Credentials account = credentials();
    const e2e::ProgramRun run = run_main_app(account, std::chrono::seconds(120));
    ASSERT_TRUE(run.finished) << run.standard_output;
    expect_story(c, run.standard_output);
    // Nothing of the tool's bypasses the log.
    EXPECT_EQ(run.standard_error.find("Cannot reach"), std::string::npos) << run.standard_error;
}

TEST_P(AccountCheck, Window_LogViewAndDialogSayWhichFailure)
{
    const AccountCase& c = GetParam();
    prepare(c);
    const fs::path dump = work_folder() / "window.json";
    const fs::path script = work_folder() / "account.script";
    // The temporary stream is closed at the end of this statement, so the script is complete on
    // disk before the window reads it.
    std::ofstream(script) << fill_details_script() << e2e::upload_and_dump_at_end_dialog(dump);
    const e2e::ProgramRun window = run_window_script(script);
    ASSERT_TRUE(window.finished) << window.standard_error;
    const Json state = e2e::read_json(dump);
    expect_story(c, state["log"].get<std::string>());
    // Stops here if no dialog was shown, since get<std::string>() throws on a value that is not a
    // string.
    ASSERT_TRUE(state["end_dialog"].is_string()) << state.dump(2);
    const std::string dialog = state["end_dialog"].get<std::string>();
    if (c.end == "credentials refused") {
        EXPECT_NE(dialog.find("refused the Zenthora Administrator name or password"), std::string::npos) << dialog;
    } else {
        // The other failures must not send the user to look at the password, so the word may not
        // appear at all.
        EXPECT_EQ(dialog.find("password"), std::string::npos) << "a failure that is not the account's: " << dialog;
    }
    if (c.end == "server unreachable") {
        EXPECT_NE(dialog.find("cannot be reached from this computer"), std::string::npos) << dialog;
    }
}

// The case's name ends the test's name, as in
// Cases/AccountCheck.Window_LogViewAndDialogSayWhichFailure/tool_crashes, so names must be unique
// and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, AccountCheck, ::testing::ValuesIn(account_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
