// The Admin tool's arguments as a Windows program receives them: main_app.exe starts the Admin
// tool stand-in with CreateProcessW and a command line quoted for Windows's parser; the stand-in
// parses it with CommandLineToArgvW and logs what it found. What an administrator types (blanks,
// quotes, backslashes, a trailing backslash, %, ^, &, letters outside ASCII) must arrive as typed,
// and nothing may pass through a shell; and no start at all when an answer is missing.
#include "support/wine_fixture.h"

namespace {

struct TypedAccount {
    const char* name;
    const char* user;
    const char* password;
};

using AdminArgumentsUnderWine = wine::WineTest;

TEST_F(AdminArgumentsUnderWine, CredentialCheck_TypedAccount_ArrivesExactlyAsTyped)
{
    const TypedAccount accounts[] = {
        {"blanks and quotes", "zt admin", "p@ss word \"quoted\" 'single'"},
        {"backslashes", "DOMAIN\\admin", "back\\slash\\\\ \\\"quote\\"},
        {"trailing backslash", "admin\\", "ends with a backslash\\"},
        {"shell characters", "100%admin%", "^caret & ampersand | pipe < > %PATH% !x!"},
        {"letters outside ASCII", "Jürgen Ærø", "Grüße 日本 😀"},
    };
    install_windows_program();
    for (const TypedAccount& account : accounts) {
        SCOPED_TRACE(account.name);
        e2e::SimulatorSetup setup;
        setup.admin_user = account.user;
        setup.admin_password = account.password;
        start_simulator(setup);
        e2e::Credentials typed = credentials();

        // A plan checks the token and the account exactly as a run does and writes nothing.
        const e2e::ProgramRun run = run_main_app_exe(typed, {"--plan"});
        ASSERT_TRUE(run.finished) << run.standard_output << run.standard_error;

        const std::vector<Json> starts = admin_arguments();
        ASSERT_EQ(starts.size(), 1u) << run.standard_output << run.standard_error;
        const Json expected = Json::array({windows_path(windows_admin_path()), "-H", "localhost", "-u", account.user,
                                           "-p", account.password});
        EXPECT_EQ(starts[0]["arguments"], expected) << "command line: " << starts[0]["command_line"].dump();
        // The simulator took the account: the stand-in passed on what it received.
        const std::vector<Json> checks = simulator().requests("POST", "/_sim/admin/auth");
        ASSERT_EQ(checks.size(), 1u) << run.standard_output << run.standard_error << simulator().output();
        EXPECT_EQ(checks[0]["status"], 200) << run.standard_output;
        EXPECT_EQ(run.standard_output.find(account.password), std::string::npos);
        simulator().stop();
    }
}

// Standard input that ends before the password (a file of three lines) starts no Admin tool: an
// empty password would read as a refused account.
TEST_F(AdminArgumentsUnderWine, InputEndsBeforeThePassword_NoAdminToolStarted)
{
    install_windows_program();
    start_simulator();
    const e2e::Credentials typed = credentials();
    const std::string input = typed.server + "\r\n" + typed.token + "\r\n" + typed.admin_user + "\r\n";

    const e2e::ProgramRun run = run_windows(windows_path(program_folder() / "main_app.exe"), {"--plan"}, input);
    ASSERT_TRUE(run.finished) << run.standard_output << run.standard_error;

    EXPECT_NE(run.standard_output.find("Standard input ended before the Zenthora Admin password was given;"),
              std::string::npos)
        << run.standard_output << run.standard_error;
    EXPECT_TRUE(admin_arguments().empty()) << run.standard_output;
}

} // namespace
