// The console entry main_app against the simulator under the macOS emulation: a run with
// nothing staged, and every way a run ends early (account, token, Admin missing, server not
// reachable, certificate not trusted).
#include "support/e2e_fixture.h"

#include "support/temporary_workspace.h"
#include "support/test_support.h"

#include <functional>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using e2e::EndToEndTest;
using e2e::Host;

// The request these tests take as the token check: its absence shows that a run ended earlier, and
// its count shows how often the token was tried.
const std::string license_path = "/api/config/v1/server-license";

// Adds to the shared fixture the two pieces of text that open a console run's output, so that the
// tests can compare whole outputs and still show just what differs between them.
class RunDriverEndToEnd : public EndToEndTest {
protected:
    // The first line of a run that found the Admin tool, for example "(true, /x/tool)" for a tool
    // at /x/tool. The "true" is fixed, so the test without the tool spells out its own "(false,
    // ...)" line.
    std::string admin_trace() const { return "(true, " + admin_path().string() + ")\n"; }

    // The four prompts stand on one line because the answers are piped in and not echoed, so no
    // line break from typing reaches the output. Being a string_view, it has to be turned into a
    // std::string before it can be joined with +.
    static constexpr std::string_view prompts =
        "Server DNS: Enter API Token: Zenthora Admin Username: Zenthora Admin password: ";
};

// Pins the full output, the order of the requests and the state of the folders for a run that has
// nothing to upload, so an extra line or request makes it fail.
TEST_F(RunDriverEndToEnd, EmptyDownloads_ChecksFetchesUpdatesAndCompletes)
{
    start_simulator();
    install_program(Host::macos);

    const e2e::ProgramRun run = run_main_app();

    // An ASSERT, because the output of a run that did not finish would make the comparisons below
    // meaningless.
    ASSERT_TRUE(run.finished) << run.standard_output;
    EXPECT_EQ(run.exit_code, 0) << run.standard_error;
    // Stops right after "Record of this run: " because the record's path is not known until the
    // run has made it; the path found on disk is appended for the comparison below.
    const std::string expected = admin_trace() + std::string(prompts) +
                                 "\n"
                                 "Server Name: localhost\n"
                                 "\n"
                                 "Extracting zip files\n"
                                 "[]\n"
                                 "Collection packs downloaded:\n"
                                 "[]\n"
                                 "Extracted files:\n"
                                 "Get current Fileset names\n"
                                 "GET: https://localhost:443/api/payloads/v1/payloads\n"
                                 "Getting Custom Fields\n"
                                 "GET: https://localhost:443/api/inv/api/v1/custom_field/\n"
                                 "Processing Filesets and Profiles\n"
                                 "Inventory Queries\n"
                                 "\n"
                                 "Updating Model\n"
                                 "Done\n"
                                 "\n"
                                 "COMPLETED.  Enjoy your new material once the Update Model has finished\n"
                                 "\n"
                                 "Summary of this run:\n"
                                 "    Custom fields created: 0\n"
                                 "    Smart groups created: 0\n"
                                 "    Fileset groups created: 0\n"
                                 "    Filesets created: 0\n"
                                 "    Profiles created: 0\n"
                                 "    Deployments created: 0\n"
                                 "    Query groups created: 0\n"
                                 "    Queries created: 0\n"
                                 "    Dashboards written: 0\n"
                                 "    May exist twice on the server: none\n"
                                 "    Record of this run: ";
    // The record's name is the run's start time: the one record in cache/logs.
    std::vector<fs::path> records;
    // The iterator throws when cache/logs does not exist, so a run that kept no log folder fails
    // here. The order of iteration is unspecified, which does not matter as exactly one record is
    // accepted.
    for (const auto& entry : fs::directory_iterator(base_folder() / "cache" / "logs"))
        if (entry.path().extension() == ".json")
            records.push_back(entry.path());
    // Has to stop the test on any other count, since records[0] is read next.
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(run.standard_output, expected + records[0].string() + "\n");

    // The closing text says the model update may still be going on when the program ends, so the
    // test waits for it instead of looking once.
    EXPECT_TRUE(wait_for_model_updates(1));
    std::vector<std::string> sent;
    // Paths under /_sim/ are the simulator's own, such as the Admin sign-in at /_sim/admin/auth,
    // and are left out so that the list holds just the calls made to the server's interface.
    for (const Json& request : simulator().requests())
        if (!request["path"].get<std::string>().starts_with("/_sim/"))
            sent.push_back(request["method"].get<std::string>() + " " + request["path"].get<std::string>());
    const std::vector<std::string> expected_requests{"GET " + license_path, "GET /api/payloads/v1/payloads",
                                                     "GET /api/inv/api/v1/custom_field/"};
    // Comparing vectors checks order and repeats too: the token check comes first, then the
    // payloads, then the custom fields, once each.
    EXPECT_EQ(sent, expected_requests);
    EXPECT_TRUE(fs::is_directory(base_folder() / "extracted"));
    // The folder is made even when there is nothing to unpack. is_empty throws on a missing path,
    // so it relies on the check above.
    EXPECT_TRUE(fs::is_empty(base_folder() / "extracted"));
}

// The administrator account is checked before the token, so a refused password has to end the run
// with no request to the license path. The exit code is still 0: the refusal is told in the output
// alone.
TEST_F(RunDriverEndToEnd, WrongPassword_WritesIncorrectCredentialsAndSendsNoTokenCheck)
{
    start_simulator();
    install_program(Host::macos);
    // Puts files of an earlier run in place before the start, so that the last check can show that
    // a run which ends early leaves them as they were.
    test_support::plant_earlier_run_files(base_folder());
    e2e::Credentials wrong = credentials();
    // Changes the password alone; with the name and token still valid, the refusal can have no
    // other cause.
    wrong.admin_password += "-wrong";

    const e2e::ProgramRun run = run_main_app(wrong);

    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exit_code, 0) << run.standard_error;
    // The program passes on the Admin tool's status and its last printed line, then adds its own
    // message and the closing advice. The leading line break ends the line of prompts.
    EXPECT_EQ(run.standard_output, admin_trace() + std::string(prompts) +
                                       "\nServer Name: localhost\n"
                                       "The Zenthora Admin tool ended with status 1: the server did not accept the "
                                       "Zenthora Administrator account.\n"
                                       "The last line it printed:\n"
                                       "    Sign-in to localhost failed: Invalid administrator name or password.\n"
                                       "Incorrect credentials supplied.  Please correct and re-trigger upload\n"
                                       "\nThe server refused the Zenthora Administrator name or password, so nothing "
                                       "was uploaded.  Check the administrator name and password, then run main_app "
                                       "again.\n");
    EXPECT_TRUE(simulator().requests("GET", license_path).empty());
    // Kept apart from the full comparison, so that a password in the output is still caught if the
    // expected wording above is changed.
    EXPECT_EQ(run.standard_output.find(wrong.admin_password), std::string::npos);
    test_support::expect_earlier_run_files_untouched(base_folder());
}

// With a valid account the run gets past the Admin sign-in and ends at the token check, one step
// further than with a refused password.
TEST_F(RunDriverEndToEnd, WrongToken_WritesIncorrectApiToken)
{
    start_simulator();
    install_program(Host::macos);
    test_support::plant_earlier_run_files(base_folder());
    e2e::Credentials wrong = credentials();
    wrong.token += "-wrong";

    const e2e::ProgramRun run = run_main_app(wrong);

    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exit_code, 0) << run.standard_error;
    EXPECT_EQ(run.standard_output, admin_trace() + std::string(prompts) +
                                       "\nServer Name: localhost\n"
                                       "Incorrect API token supplied.  Please correct and re-trigger upload\n"
                                       "\nThe server refused the API token, so nothing was uploaded.  Check the API "
                                       "token (and that it belongs to this server), then run main_app again.\n");
    const std::vector<Json> checks = simulator().requests("GET", license_path);
    // Exactly one check means a refused token is not tried again; the ASSERT also guards the
    // access to checks[0].
    ASSERT_EQ(checks.size(), 1u);
    // Shows that a token did arrive and was judged, so the message comes from the server's refusal
    // and not from a failed connection.
    EXPECT_EQ(checks[0]["authorization"], "invalid");
    // Nothing but token checks and sign-ins may have been sent. With one of each the total is 2; a
    // request for the payloads would make it 3 and fail. The number of sign-ins is left open.
    EXPECT_EQ(simulator().requests().size(), simulator().requests("GET", license_path).size() +
                                                 simulator().requests("POST", "/_sim/admin/auth").size());
    test_support::expect_earlier_run_files_untouched(base_folder());
}

// A carriage return in the token would end the Authorization header; a "#" in the address would
// send the token check elsewhere. Either is refused before the Admin tool starts or a request
// leaves: the simulator sees nothing at all.
TEST_F(RunDriverEndToEnd, UnusableConsoleCredentials_RefusedBeforeAnyRequest)
{
    // One unusable input: spoil changes a fresh copy of the valid credentials in place, and
    // message is the refusal without its final full stop, because the closing words add that.
    struct Case {
        const char* name;
        std::function<void(e2e::Credentials&)> spoil;
        std::string message;
    };
    // The carriage return goes in after the third character, so "abcdef" becomes "abc\rdef" and
    // trimming the ends would not remove it. A newline would not do here, as it ends the answer to
    // a prompt. The "#" turns "localhost" into "localhost#".
    const Case cases[] = {
        {"token with carriage return", [](e2e::Credentials& c) { c.token.insert(3, "\r"); },
         "The API token holds a line break, which cannot be passed on to the server; type or paste it again "
         "without it.  Please correct and re-trigger upload"},
        {"address with fragment", [](e2e::Credentials& c) { c.server += "#"; },
         "The server address holds \"#\", which has no place in a host name or an IP address; give only the "
         "server's name or IP address, without https://, port or path.  Please correct and re-trigger upload"},
    };
    // Both cases share one simulator, whose list of requests is not reset between them, so the
    // check in the second round covers both runs.
    start_simulator();
    install_program(Host::macos);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test_support::plant_earlier_run_files(base_folder());
        // Taken anew in each round; otherwise the second case would still carry the carriage
        // return of the first.
        e2e::Credentials spoiled = credentials();
        c.spoil(spoiled);

        const e2e::ProgramRun run = run_main_app(spoiled);

        ASSERT_TRUE(run.finished);
        EXPECT_EQ(run.exit_code, 0) << run.standard_error;
        // The refusal, then the closing words that say the same and what to do.
        const std::string closing = "\n" + c.message + ". Nothing was uploaded.  Correct the server details, then "
                                                      "run main_app again.\n";
        // The message appears twice, once as the refusal and once in the closing words. No "Server
        // Name:" line comes between, because the run ends before that point.
        EXPECT_EQ(run.standard_output, admin_trace() + std::string(prompts) + "\n" + c.message + "\n" + closing);
        // The streamed part is evaluated just when the expectation fails, which means the list has
        // an entry, so front() is not called on an empty list.
        EXPECT_TRUE(simulator().requests().empty()) << simulator().requests().front().dump();
        test_support::expect_earlier_run_files_untouched(base_folder());
    }
}

// The tool is looked for before anything is asked, so a user without it does not type credentials
// in vain.
TEST_F(RunDriverEndToEnd, AdminMissing_WritesAdminMissingMessageWithThePathAndTouchesNothing)
{
    start_simulator();
    install_program(Host::macos);
    test_support::plant_earlier_run_files(base_folder());
    // Removed after the setup calls, so that the installation is complete but for the Admin tool.
    fs::remove(admin_path());

    const e2e::ProgramRun run = run_main_app();

    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exit_code, 0) << run.standard_error;
    const std::string start = "(false, " + admin_path().string() + ")\n"
                              "\n"
                              "Zenthora Central Admin App not found in default path: " + admin_path().string() + "\n"
                              "Either instal or use a pre-existing computer with the software already installed\n"
                              "https://";
    EXPECT_TRUE(run.standard_output.starts_with(start)) << run.standard_output;
    EXPECT_EQ(run.standard_output.find("Server DNS:"), std::string::npos) << "no prompt without the Admin tool";
    EXPECT_TRUE(simulator().requests().empty());
    test_support::expect_earlier_run_files_untouched(base_folder());
}

// The account is accepted here, so the first step to fail is the connection for the token check,
// and the output has to name the network as the cause.
TEST_F(RunDriverEndToEnd, ServerNotReachable_SaysSoInsteadOfBlamingTheToken)
{
    e2e::SimulatorSetup setup;
    // The Admin stand-in accepts this name; no name resolves inside the private network.
    setup.seed = {{"server_names", {"unreachable.example"}}};
    // The setup is handed over at the start, so the extra server name has to be in the seed before
    // this call.
    start_simulator(setup);
    install_program(Host::macos);
    test_support::plant_earlier_run_files(base_folder());
    e2e::Credentials given = credentials();
    given.server = "unreachable.example";

    const e2e::ProgramRun run = run_main_app(given);

    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exit_code, 0) << run.standard_error;
    // The match stops at the opening bracket, leaving the reason given inside it open.
    EXPECT_NE(run.standard_output.find("\nServer Name: unreachable.example\n"
                                       "The server unreachable.example could not be reached ("),
              std::string::npos)
        << run.standard_output;
    EXPECT_NE(run.standard_output.find("Please check the server name and the network connection and re-trigger "
                                       "upload\n"),
              std::string::npos);
    EXPECT_EQ(run.standard_output.find("Incorrect API token"), std::string::npos);
    // A run that gets past the token check prints this line next, so its absence shows that the
    // run ended there.
    EXPECT_EQ(run.standard_output.find("Extracting zip files"), std::string::npos);
    test_support::expect_earlier_run_files_untouched(base_folder());
}

TEST_F(RunDriverEndToEnd, UntrustedCertificate_SaysHowToTrustIt)
{
    start_simulator();
    install_program(Host::macos);
    test_support::plant_earlier_run_files(base_folder());
    // The system's public authorities: none of them signed the simulator's certificate.
    const fs::path other_authority = "/etc/ssl/certs/ca-certificates.crt";
    // Without this file the run could fail for lack of any authorities, which is a different case
    // from an authority that is not trusted.
    ASSERT_TRUE(fs::exists(other_authority));
    const e2e::Credentials given = credentials();
    // Written out by hand because run_program takes the raw input. The order has to follow the
    // prompts: address, token, administrator name, password, each ended by a line break.
    const std::string input = given.server + "\n" + given.token + "\n" + given.admin_user + "\n" +
                              given.admin_password + "\n";

    // Both variables point to the same bundle: OpenSSL reads SSL_CERT_FILE and the curl tool reads
    // CURL_CA_BUNDLE, so the simulator's authority is not picked up through either.
    const e2e::ProgramRun run = run_program(program_folder() / "main_app", {}, input,
                                            {{"SSL_CERT_FILE", other_authority.string()},
                                             {"CURL_CA_BUNDLE", other_authority.string()}});

    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exit_code, 0) << run.standard_error;
    // Signed by an authority this computer does not trust: the certificate is shown for trust on
    // first use, and the way through the authority is still named.
    EXPECT_NE(run.standard_output.find("\nServer Name: localhost\n"
                                       "The certificate of the server localhost is signed by no authority this "
                                       "computer trusts:\n"),
              std::string::npos)
        << run.standard_output;
    EXPECT_NE(run.standard_output.find("add the certificate authority that signed it to this computer's trusted "
                                       "certificates"),
              std::string::npos);
    // A certificate that is not trusted must not be reported as a refused token, and the run must
    // end before it begins to unpack.
    EXPECT_EQ(run.standard_output.find("Incorrect API token"), std::string::npos);
    EXPECT_EQ(run.standard_output.find("Extracting zip files"), std::string::npos);
    test_support::expect_earlier_run_files_untouched(base_folder());
}

// No simulator is started and no input is given: these options have to be answered without a
// server and without prompts.
TEST_F(RunDriverEndToEnd, ConsoleEntry_HelpVersionAndUnknownOptions)
{
    install_program(Host::macos);
    const fs::path main_app = program_folder() / "main_app";

    const e2e::ProgramRun help = run_program(main_app, {"--help"});
    EXPECT_EQ(help.exit_code, 0);
    EXPECT_TRUE(help.standard_output.starts_with("Usage: main_app")) << help.standard_output;

    const e2e::ProgramRun version = run_program(main_app, {"--version"});
    EXPECT_EQ(version.exit_code, 0);
    // The blank after the name is part of the match; the version that follows is left open, so a
    // new release does not break the test.
    EXPECT_TRUE(version.standard_output.starts_with("main_app ")) << version.standard_output;

    const e2e::ProgramRun unknown = run_program(main_app, {"--upload-everything"});
    // Exit code 2 sets a misused command line apart from the refused runs above, which end with 0.
    EXPECT_EQ(unknown.exit_code, 2);
    // The usage text goes to standard error here, while --help writes it to standard output, so a
    // script that captures the output gets nothing from a mistyped option.
    EXPECT_TRUE(unknown.standard_output.empty());
    EXPECT_NE(unknown.standard_error.find("Usage: main_app"), std::string::npos);
}

} // namespace
