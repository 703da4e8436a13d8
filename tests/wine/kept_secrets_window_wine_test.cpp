// "Zenthora Uploader.exe" of the Windows zip under Wine keeps the token and the password in
// Credential Manager: a run with "Remember the token and password on this computer" ticked keeps
// them, the next start fills them in from there and its run needs no typing, and Forget removes
// them, so that the start after fills nothing. The runs share the test's Wine prefix, which is
// where Wine's Credential Manager keeps what it is given; no secret appears in a file under the
// program's folder (the base folder under Windows) or in what the program prints.
#include "support/wine_fixture.h"
#include "support/window_e2e.h"

#include "support/test_support.h"

#include <fstream>

namespace fs = std::filesystem;

namespace {

using e2e::completion_line;
using e2e::has_line;

const char* const admin_key = "Software\\Zenthora\\Zenthora Admin";

class KeptSecretsWindowUnderWine : public wine::WineTest {
protected:
    // The window running the script's lines; its dump, written last, is returned.
    Json run_window(const std::string& name, const std::string& lines)
    {
        const fs::path script = work_folder() / (name + ".script");
        const fs::path dump = work_folder() / (name + ".json");
        std::ofstream(script, std::ios::binary) << lines << "dump " << wine::z_drive_path(dump) << "\nquit\n";
        const e2e::ProgramRun run = run_windows(windows_path(program_folder() / "Zenthora Uploader.exe"),
                                                {"--script", wine::z_drive_path(script)}, {}, {},
                                                std::chrono::seconds(180));
        EXPECT_TRUE(run.finished) << run.standard_output << run.standard_error;
        EXPECT_EQ(run.exit_code, 0) << run.standard_output << run.standard_error;
        outputs_ += run.standard_output + run.standard_error;
        return fs::exists(dump) ? e2e::read_json(dump) : Json::object();
    }

    std::string outputs_;
};

TEST_F(KeptSecretsWindowUnderWine, RememberRefillForget_ThroughCredentialManager)
{
    start_simulator();
    install_windows_program();
    const e2e::Credentials account = credentials();
    set_user_registry_value(admin_key, "lastServerAddr", "REG_SZ", account.server);
    set_user_registry_value(admin_key, "lastAdminName", "REG_SZ", account.admin_user);
    set_user_registry_value(admin_key, "lastServerPort", "REG_DWORD", "443");
    const std::string who = account.admin_user + " on " + account.server;
    const std::string until_the_end = "wait-log " + std::string(completion_line) + "\nwait-idle\n";

    // The pair is kept in the store's own time, which may end after the run.
    const std::string kept = "The token and password for " + who +
                             " are kept in this computer's secure store; Forget removes them.";
    const Json first = run_window("first", "remember on\nfill password " + account.admin_password + "\nfill token " +
                                               account.token + "\nupload\n" + until_the_end + "wait-log " + kept + "\n");
    EXPECT_TRUE(has_line(first.value("log", ""), kept)) << first.value("log", "");

    const fs::path opened_dump = work_folder() / "second-opened.json";
    const Json second = run_window("second", "dump " + wine::z_drive_path(opened_dump) + "\nupload\n" + until_the_end +
                                                 "wait-log " + kept + "\n");
    const Json opened = e2e::read_json(opened_dump);
    EXPECT_TRUE(opened["password_filled"].get<bool>());
    EXPECT_TRUE(opened["token_filled"].get<bool>());
    EXPECT_TRUE(opened["remember"].get<bool>());
    EXPECT_TRUE(has_line(second.value("log", ""), std::string(completion_line))) << second.value("log", "");

    const Json forgotten = run_window("forget", "forget\n");
    EXPECT_TRUE(has_line(forgotten.value("log", ""),
                         "This computer no longer keeps a token and password for " + who + "."))
        << forgotten.value("log", "");
    const Json after = run_window("after", "");
    EXPECT_FALSE(after["password_filled"].get<bool>());
    EXPECT_FALSE(after["token_filled"].get<bool>());

    // Both runs passed the token check with what they were given.
    EXPECT_EQ(simulator().requests("GET", "/api/config/v1/server-license").size(), 2u);
    for (const std::string& secret : {account.token, account.admin_password}) {
        EXPECT_EQ(outputs_.find(secret), std::string::npos);
        for (const fs::directory_entry& entry : fs::recursive_directory_iterator(program_folder())) {
            if (!entry.is_regular_file())
                continue;
            EXPECT_EQ(test_support::read_file(entry.path()).find(secret), std::string::npos) << entry.path();
        }
    }
}

} // namespace
