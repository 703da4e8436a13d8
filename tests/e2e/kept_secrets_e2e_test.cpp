// The token and the password kept in the system's store, through the real Secret Service: the
// window remembers them after a run passed the credential checks, fills them in on its next
// start, main_app takes them and the user they were kept for from the server alone, and Forget
// removes them; without a whole pair for the server main_app asks for all four, the token before
// the user; it also takes all four credentials from its variables. Every program runs in a D-Bus session of
// its own over the test's keyring (support/with-secret-service.sh), and no secret ever appears
// in a file under the base folder or in what the programs print.
#include "support/e2e_fixture.h"
#include "support/window_e2e.h"

#include "support/test_support.h"

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using e2e::completion_line;
using e2e::has_line;
using e2e::Host;

class KeptSecretsEndToEnd : public e2e::EndToEndTest {
protected:
    void SetUp() override
    {
        EndToEndTest::SetUp();
        start_simulator();
        install_program(Host::macos);
        account_ = credentials();
        keyring_ = work_folder() / "keyring";
        fs::create_directories(keyring_);
    }

    // The program in a D-Bus session of its own over the test's keyring.
    e2e::ProgramRun run_with_keyring(const fs::path& program, std::vector<std::string> arguments,
                                     const std::string& standard_input = {},
                                     std::map<std::string, std::string> extra = {})
    {
        arguments.insert(arguments.begin(), program.string());
        extra["ZT_KEYRING_HOME"] = keyring_.string();
        e2e::ProgramRun run = run_program(ZT_SECRET_SERVICE_SCRIPT, arguments, standard_input, extra);
        outputs_ += run.standard_output + run.standard_error;
        return run;
    }

    // The window running the script's lines; its dump, written last, is returned.
    Json run_window(const std::string& name, const std::string& lines)
    {
        const fs::path script = work_folder() / (name + ".script");
        const fs::path dump = work_folder() / (name + ".json");
        std::ofstream(script) << lines << "dump " << dump.string() << "\nquit\n";
        const e2e::ProgramRun run = run_with_keyring(program_folder() / "Zenthora Uploader", {"--script", script.string()});
        EXPECT_TRUE(run.finished) << run.standard_output << run.standard_error;
        EXPECT_EQ(run.exit_code, 0) << run.standard_error;
        return fs::exists(dump) ? e2e::read_json(dump) : Json::object();
    }

    // main_app given only the server on standard input, which then ends.
    e2e::ProgramRun run_main_app_with_server_only()
    {
        return run_with_keyring(program_folder() / "main_app", {}, account_.server + "\n");
    }

    e2e::ProgramRun run_main_app_with_all_four()
    {
        return run_with_keyring(program_folder() / "main_app", {},
                                account_.server + "\n" + account_.token + "\n" + account_.admin_user + "\n" +
                                    account_.admin_password + "\n");
    }

    // The window keeps the pair once the run has passed the checks, in the store's own time: the
    // run may well have ended before the store is done.
    std::string kept_line() const
    {
        return "The token and password for " + who() + " are kept in this computer's secure store; Forget removes them.";
    }

    // The window ticks the box and runs with the test's account, which keeps its pair.
    void keep_with_the_window(const std::string& name)
    {
        run_window(name, "remember on\n" + fill_details_script() + "upload\nwait-log " + std::string(completion_line) +
                             "\nwait-idle\nwait-log " + kept_line() + "\n");
    }

    std::string who() const { return account_.admin_user + " on " + account_.server; }

    // Neither secret in any file the programs wrote under the base folder (logs and records
    // included) nor in anything they printed.
    void expect_no_secret_anywhere()
    {
        for (const std::string& secret : {account_.token, account_.admin_password}) {
            EXPECT_EQ(outputs_.find(secret), std::string::npos) << outputs_;
            for (const fs::directory_entry& entry : fs::recursive_directory_iterator(base_folder())) {
                if (!entry.is_regular_file())
                    continue;
                EXPECT_EQ(test_support::read_file(entry.path()).find(secret), std::string::npos) << entry.path();
            }
        }
    }

    e2e::Credentials account_;
    fs::path keyring_;
    std::string outputs_;
};

TEST_F(KeptSecretsEndToEnd, WindowRemembersRefillsForgets_MainAppTakesWhatIsKept)
{
    write_macos_preferences(Json::array({{{"rsAddr", account_.server}, {"rsName", account_.admin_user}, {"rsPort", 443}}}));

    // First run: the secrets typed, the box ticked.
    const Json first = run_window("first", "remember on\n"
                                            "fill password " + account_.admin_password + "\n"
                                            "fill token " + account_.token + "\n"
                                            "upload\n"
                                            "wait-log " + std::string(completion_line) + "\n"
                                            "wait-idle\n"
                                            "wait-log " + kept_line() + "\n");
    const std::string first_log = first.value("log", "");
    EXPECT_TRUE(has_line(first_log, kept_line())) << first_log;

    // The next start fills both in from the store, and the run needs no typing; the box still
    // ticked, the pair is kept again.
    const Json second = run_window("second", "dump " + (work_folder() / "second-opened.json").string() + "\n"
                                             "upload\n"
                                             "wait-log " + std::string(completion_line) + "\n"
                                             "wait-idle\n"
                                             "wait-log " + kept_line() + "\n");
    const Json opened = e2e::read_json(work_folder() / "second-opened.json");
    EXPECT_TRUE(opened["password_filled"].get<bool>());
    EXPECT_TRUE(opened["token_filled"].get<bool>());
    EXPECT_TRUE(opened["remember"].get<bool>());
    const std::string second_log = second.value("log", "");
    EXPECT_TRUE(has_line(second_log, "The token and password kept on this computer for " + who() + " are filled in."))
        << second_log;
    EXPECT_TRUE(has_line(second_log, std::string(completion_line))) << second_log;

    // main_app asks for the server only, and says once on standard error whose secrets it takes.
    const e2e::ProgramRun console = run_main_app_with_server_only();
    ASSERT_TRUE(console.finished) << console.standard_output;
    EXPECT_NE(console.standard_output.find("Server DNS: "), std::string::npos) << console.standard_output;
    for (const char* prompt : {"Enter API Token:", "Username:", "password:"})
        EXPECT_EQ(console.standard_output.find(prompt), std::string::npos) << console.standard_output;
    const std::string used = "The API token and the Admin password kept on this computer for " + who() + " are used.";
    EXPECT_TRUE(has_line(console.standard_error, used)) << console.standard_error;
    EXPECT_EQ(console.standard_error.find(used), console.standard_error.rfind(used)) << console.standard_error;
    EXPECT_EQ(console.standard_output.find("kept on this computer"), std::string::npos) << console.standard_output;
    EXPECT_TRUE(has_line(console.standard_output, std::string(completion_line))) << console.standard_output;

    // Forget: the window says so, its next start fills nothing, and main_app asks again.
    const Json forgotten = run_window("forget", "forget\n");
    EXPECT_TRUE(has_line(forgotten.value("log", ""), "This computer no longer keeps a token and password for " +
                                                         who() + "."))
        << forgotten.value("log", "");
    EXPECT_FALSE(forgotten["remember"].get<bool>());
    const Json after = run_window("after", "");
    EXPECT_FALSE(after["password_filled"].get<bool>());
    EXPECT_FALSE(after["token_filled"].get<bool>());
    EXPECT_FALSE(after["remember"].get<bool>());
    const e2e::ProgramRun asked = run_main_app_with_server_only();
    EXPECT_NE(asked.standard_output.find("Standard input ended before the API token was given;"), std::string::npos)
        << asked.standard_output;

    // Two runs reached the server with what the store gave.
    EXPECT_EQ(simulator().requests("GET", "/api/config/v1/server-license").size(), 3u);
    expect_no_secret_anywhere();
}

TEST_F(KeptSecretsEndToEnd, MainApp_AllFourVariables_NoPromptAndTheyWinOverTheStore)
{
    const std::map<std::string, std::string> variables = {
        {"ZENTHORA_SERVER", account_.server},
        {"ZENTHORA_API_TOKEN", account_.token},
        {"ZENTHORA_ADMIN_USER", account_.admin_user},
        {"ZENTHORA_ADMIN_PASSWORD", account_.admin_password},
    };
    const e2e::ProgramRun run = run_with_keyring(program_folder() / "main_app", {}, {}, variables);
    ASSERT_TRUE(run.finished) << run.standard_output;
    EXPECT_EQ(run.standard_output.find("Server DNS:"), std::string::npos) << run.standard_output;
    EXPECT_TRUE(has_line(run.standard_output, std::string(completion_line))) << run.standard_output;

    // A wrong token in the variables is used as given, even with the right one kept.
    keep_with_the_window("keep");
    std::map<std::string, std::string> wrong = variables;
    wrong["ZENTHORA_API_TOKEN"] = "wrong-token";
    const e2e::ProgramRun refused = run_with_keyring(program_folder() / "main_app", {}, {}, wrong);
    EXPECT_NE(refused.standard_output.find("Incorrect API token"), std::string::npos) << refused.standard_output;
    EXPECT_EQ(refused.standard_output.find("kept on this computer"), std::string::npos) << refused.standard_output;

    expect_no_secret_anywhere();
}

TEST_F(KeptSecretsEndToEnd, MainApp_NoWholePairForTheServer_AsksAllFourTokenBeforeUser)
{
    const std::string in_order = "Server DNS: Enter API Token: Zenthora Admin Username: Zenthora Admin password: ";

    // Nothing kept at all.
    const e2e::ProgramRun nothing_kept = run_main_app_with_all_four();
    ASSERT_TRUE(nothing_kept.finished) << nothing_kept.standard_output;
    EXPECT_NE(nothing_kept.standard_output.find(in_order), std::string::npos) << nothing_kept.standard_output;
    EXPECT_TRUE(has_line(nothing_kept.standard_output, std::string(completion_line))) << nothing_kept.standard_output;

    // The user is still remembered for the server, but its password went from the store.
    keep_with_the_window("keep");
    const e2e::ProgramRun cleared = run_with_keyring(
        "secret-tool", {"clear", "user", "Zenthora Uploader Admin password of " + who(), "server", "Zenthora Uploader"});
    ASSERT_EQ(cleared.exit_code, 0) << cleared.standard_error;
    const e2e::ProgramRun half_gone = run_main_app_with_all_four();
    ASSERT_TRUE(half_gone.finished) << half_gone.standard_output;
    EXPECT_NE(half_gone.standard_output.find(in_order), std::string::npos) << half_gone.standard_output;
    EXPECT_EQ(half_gone.standard_error.find("kept on this computer"), std::string::npos) << half_gone.standard_error;
    EXPECT_TRUE(has_line(half_gone.standard_output, std::string(completion_line))) << half_gone.standard_output;

    expect_no_secret_anywhere();
}

TEST_F(KeptSecretsEndToEnd, MainApp_SomeVariablesMissing_SaysWhichAndAsksOnTheConsole)
{
    const e2e::ProgramRun run = run_with_keyring(program_folder() / "main_app", {}, {},
                                                 {{"ZENTHORA_SERVER", account_.server},
                                                  {"ZENTHORA_API_TOKEN", account_.token},
                                                  {"ZENTHORA_ADMIN_USER", account_.admin_user}});
    ASSERT_TRUE(run.finished) << run.standard_output;
    EXPECT_NE(run.standard_error.find("since these are not set: ZENTHORA_ADMIN_PASSWORD"), std::string::npos)
        << run.standard_error;
    EXPECT_NE(run.standard_output.find("Standard input ended before the server address was given;"), std::string::npos)
        << run.standard_output;
    EXPECT_TRUE(simulator().requests("GET", "/api/config/v1/server-license").empty());
    expect_no_secret_anywhere();
}

} // namespace
