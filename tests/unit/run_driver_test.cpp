// CTest labels: plist (it reads or writes property lists, so it also runs against libplist 2.7)
// The run driver with the server and the Admin tool replaced: the order of what a run writes,
// sends and starts, the early ends with and without "Error", the preflight and later failures.
#include "engine/base/log_sink.h"
#include "engine/base/run_progress.h"
#include "engine/base/workspace.h"
#include "engine/passes/run_state.h"
#include "engine/record/run_ending.h"
#include "engine/record/run_journal.h"
#include "engine/run/engine_start.h"
#include "engine/run/preflight.h"
#include "engine/run/run_driver.h"
#include "modules/url_requests.h"
#include "modules/zenthora_admin.h"
#include "support/fake_admin.h"
#include "support/fake_rest.h"
#include "support/recorded_log.h"
#include "support/temporary_workspace.h"
#include "support/test_support.h"

#include <gtest/gtest.h>
#include <zip.h>

#ifdef __unix__
#include <sys/resource.h>
#endif

#include <algorithm>
#include <csignal>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using test_support::TemporaryFolder;
using test_support::write_file;
using url_requests::CertificateProblem;
using url_requests::HttpAttempt;

namespace {

using test_support::read_file;

// ZT_FIXTURES_DIR is a macro, and the "/" joins only work because the first operand is an
// fs::path. The profiles below this folder go into packs through read_file as they are, bytes and
// all, so a signed profile reaches the run in its signed form and not as a property list written
// by a test.
const fs::path profile_fixtures = fs::path(ZT_FIXTURES_DIR) / "profiles";
const std::string signed_profile_problem =
    "is a signed profile, which cannot be read as a property list; put the unsigned profile in the pack "
    "instead (its UUID is renewed, so a signature could not stay valid)";

// One timeline of everything the run does that a user or the server would notice.
struct Timeline {
    // Entries have three forms: "log " and the line as logged, with its leading line break if it
    // has one ("log \nUpdating Model"); a method or "CONNECT" and the URL; and "admin check",
    // "admin import" or "admin update model". SetUp hangs in the callbacks that append them, so
    // the order in this vector is the order in which the run did things.
    std::vector<std::string> events;
};

// Writes the members in the order given, which matters: the run takes a pack's collection name
// from its first member. The function returns void because the ASSERT macros need that, and a
// failed one leaves this helper but not the test that called it.
void write_pack(const fs::path& path, const std::vector<std::pair<std::string, std::string>>& members)
{
    int code = 0;
    // ZIP_TRUNCATE drops the members of an archive already at this path. The plan test relies on
    // it: its fixture has already written a pack.zip, and the one with a fileset must replace that
    // instead of adding to it.
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    ASSERT_NE(archive, nullptr);
    for (const auto& [name, content] : members) {
        // The last argument 0 tells libzip that the buffer stays ours: it keeps the pointer and
        // reads the bytes no earlier than zip_close. The content must therefore live until then,
        // which holds because the loop binds references into the caller's vector; a copy made per
        // iteration would be gone by the time it is read.
        zip_source_t* source = zip_source_buffer(archive, content.data(), content.size(), 0);
        // The result is the index of the new member, or -1 on failure, hence the comparison with
        // 0. Once added, the source belongs to the archive and must not be freed here. Names go in
        // unchanged, which lets tests write members such as "../" or "Pack/iq_A.json. " that a
        // file system might not take.
        ASSERT_GE(zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8), 0);
    }
    // The archive is written to disk here, so a full disk or an unwritable folder shows at this
    // line and not at the calls above.
    ASSERT_EQ(zip_close(archive), 0);
}

// Stands in for the server and the Admin tool and sets up the folders of a run in a temporary
// base folder. Answers are looked up by URL; anything not given answers 404.
class RunDriverTest : public ::testing::Test {
protected:
    // Besides the framework, tests with a table of cases call this at the top of their loop to get
    // a fresh start: new folders without the last case's pack, the standard answers, empty lines
    // and timeline. Each reset comes before the settings of the same object, which it would
    // otherwise wipe. The members summary and traces are not cleared here, since each run
    // overwrites them.
    void SetUp() override
    {
        timeline.events.clear();
        sink.lines.clear();
        // A log line is thus held twice, in sink.lines and with the prefix "log " in the timeline.
        // Whatever takes lines out of one must take them out of the other, as take_summary does.
        sink.on_line = [this](const std::string& text) { timeline.events.push_back("log " + text); };

        workspace_folders.reset();
        // The templates come from the source tree and not from the temporary folder, so these runs
        // read the project's own files; the preflight test further down points this setting at a
        // template it writes itself.
        engine::workspace().templates = fs::path(ZT_SOURCE_DIR) / "templates";
        // The folder must exist before a test calls write_pack, because libzip creates the archive
        // file but not the folders above it.
        fs::create_directories(engine::workspace().downloads);

        admin.reset();
        // The text itself counts: one test looks for it in the traces and another in the message
        // that the tool was not found. Its spaces also show that the path is handled as one
        // argument.
        zenthora_admin::state().zt_admin_path = "/Applications/Zenthora/Zenthora Admin.app/Contents/MacOS/Zenthora Admin";
        // Tells the three uses of the tool apart by their form: a detached call is the model
        // update, one with "Admin" as its second argument an import, and the rest the account
        // check, whose second argument is "-H". The size test comes first because argv may hold
        // nothing but the program.
        admin.on_call = [this](const std::vector<std::string>& argv, bool detached) {
            if (detached)
                timeline.events.push_back("admin update model");
            else
                timeline.events.push_back(argv.size() > 1 && argv[1] == "Admin" ? "admin import" : "admin check");
        };

        rest.reset();
        // Some tests put their own callback in this place. Unless they call the earlier one too,
        // as the journal test does, the timeline then holds no requests, while rest.requests,
        // which sent() reads, still does.
        rest.on_request = [this](const url_requests::HttpRequest& request) {
            timeline.events.push_back((request.connect_only ? "CONNECT" : request.method) + " " + request.url);
        };
        rest.answer = [](std::string_view, const Json&) { return test_support::FakeAnswer{404, Json::object()}; };
        rest.answers_by_url[token_url] = ok("{}");
        // Both lists answer, but are empty: the server is reachable and no name is taken. The
        // record tests replace them with lists that hold the names of their pack, to see the names
        // moved on to free ones.
        rest.answers_by_url[payloads_url] = ok(R"({"results": []})");
        rest.answers_by_url[custom_fields_url] = ok("[]");

        // The order is server, token, user and password. All four are filled, since a single empty
        // one makes the run ask on the console. The word "secret" stands in both the token and the
        // password so that one search for it in lines, traces or a record finds a leak of either.
        engine::run_credentials() = {"srv.example", "secret-token", "admin", "secret password"};
    }

    static HttpAttempt ok(std::string body) { return {HttpAttempt::Failure::none, 200, std::move(body), ""}; }

    // For tests that need no more than the return value: nothing when the run ended in its own
    // words, "Error" when the credentials could not be used. As run_upload returns no record,
    // whether a summary is due has to be told from the lines, which is why reached_an_end is asked
    // before take_summary removes anything. What the run printed is kept in traces.
    std::optional<std::string> run()
    {
        test_support::CapturedStdout captured;
        const auto result = engine::run_upload(&sink);
        traces = captured.text();
        take_summary(reached_an_end());
        return result;
    }

    // Whether the lines end as a run that completed or stopped does.
    bool reached_an_end() const
    {
        // The search covers all lines and not just the last, because the summary and perhaps the
        // line naming the log come after the end line. A stop line starts with its reason, so its
        // fixed part is looked for inside the line, with the two spaces that part it from the
        // reason.
        return std::any_of(sink.lines.begin(), sink.lines.end(), [](const std::string& line) {
            return line.starts_with("\nCOMPLETED.") || line.find("  The run stopped during ") != std::string::npos;
        });
    }

    // A run that completed or stopped ends with its summary, after its last line of its own: it is
    // checked for its place and form, kept in summary, and taken out of the lines and the timeline,
    // so that the tests of the run's own lines see them as before. A plan, and a run refused before
    // the passes, have none.
    void take_summary(bool expected)
    {
        // The heading, nine counts from the custom fields to the dashboards, the line on what may
        // exist twice, and the line naming the record: 1 + 9 + 1 + 1 = 12. A line added to the
        // summary has to be counted here, or it stays behind among the run's own lines.
        constexpr std::size_t summary_lines = 12;
        const auto start = std::find(sink.lines.begin(), sink.lines.end(), "\nSummary of this run:");
        // Cleared before the early return, so that a run without a summary leaves this empty
        // rather than holding the summary of an earlier run in the same test.
        summary.clear();
        if (!expected) {
            EXPECT_EQ(start, sink.lines.end()) << "a summary where none belongs";
            return;
        }
        ASSERT_NE(start, sink.lines.end()) << "no summary";
        // Guards the arithmetic below: start + summary_lines may not go past the end. A failed
        // ASSERT leaves this helper alone, and the test goes on with the summary still among its
        // lines.
        ASSERT_GE(static_cast<std::size_t>(sink.lines.end() - start), summary_lines);
        summary.assign(start, start + summary_lines);
        EXPECT_TRUE(summary.back().starts_with("    Record of this run: ")) << summary.back();
        // Only the line naming the log, or saying it could not be kept, may follow it: the record
        // is written before it.
        for (auto after = start + summary_lines; after != sink.lines.end(); ++after)
            EXPECT_TRUE(after->starts_with("\nLog of this run: ") || after->starts_with("\nThe log of this run") ||
                        after->starts_with("\nThe log and the record of this run"))
                << *after;
        // Comes after the loop over the lines that follow, because erasing makes start and the
        // iterators behind it invalid.
        sink.lines.erase(start, start + summary_lines);
        const auto in_timeline = std::find(timeline.events.begin(), timeline.events.end(), "log \nSummary of this run:");
        // Also catches a heading that is not in the timeline: the distance is then 0, which is
        // less than 12, and nothing is erased. The twelve entries are removed as one block, so the
        // run may not send a request or start the tool while it writes its summary.
        ASSERT_GE(static_cast<std::size_t>(timeline.events.end() - in_timeline), summary_lines);
        timeline.events.erase(in_timeline, in_timeline + summary_lines);
    }

    // The three settings most tests vary. options(false, true) is a run that leaves its log and
    // record in the logs folder, options(false, false) one that leaves neither, options(true,
    // false) a plan. Keeping the files also turns on the line that names the log, so such a run
    // ends on "Log of this run: " and not on its completion line.
    static engine::RunOptions options(bool plan, bool keep_run_files,
                                        std::optional<fs::path> report_file = std::nullopt)
    {
        engine::RunOptions options;
        options.plan = plan;
        options.keep_run_files = keep_run_files;
        options.name_log_file = keep_run_files;
        options.report_file = std::move(report_file);
        return options;
    }

    // For tests that look at the record: it goes through engine::run, whose outcome holds the
    // result, the record and the log's path. Here the record's own end decides whether a summary
    // is due, so lines and record are checked against each other. A run that ended with refused
    // credentials or refused second copies must have none, and neither must a plan.
    engine::RunOutcome run_with(const engine::RunOptions& options)
    {
        test_support::CapturedStdout captured;
        engine::RunOutcome outcome = engine::run(&sink, options);
        traces = captured.text();
        const std::string end = outcome.record.end_result();
        take_summary(!options.plan && (end == engine::run_end::completed || end == engine::run_end::stopped));
        return outcome;
    }

    // Every run that reaches the server starts with a handshake that sends nothing, to see
    // whether its certificate is trusted; then come the requests a test names.
    static std::vector<std::string> after_handshake(const std::vector<std::string>& requests)
    {
        // The handshake's URL names the port and the root path, unlike the token request's. With
        // {"GET " + token_url} the result is two entries, the CONNECT and then the GET, ready to
        // compare with sent().
        std::vector<std::string> all{"CONNECT https://srv.example:443/"};
        all.insert(all.end(), requests.begin(), requests.end());
        return all;
    }

    // Reads the fake server's own list and not the timeline, so it holds requests alone and works
    // in tests that replace the on_request callback.
    std::vector<std::string> sent() const
    {
        std::vector<std::string> lines;
        for (const auto& request : rest.requests)
            lines.push_back((request.connect_only ? "CONNECT" : request.method) + " " + request.url);
        return lines;
    }

    // Spelling counts, because answers and expectations use the URL as text: the token check goes
    // to the server without a port, while the two lists carry ":443". An answer stored under the
    // other spelling would not be found, and the request would get a 404.
    const std::string token_url = "https://srv.example/api/config/v1/server-license";
    const std::string payloads_url = "https://srv.example:443/api/payloads/v1/payloads";
    const std::string custom_fields_url = "https://srv.example:443/api/inv/api/v1/custom_field/";

    test_support::TemporaryWorkspace workspace_folders;
    // Declared before the sink and the two fakes, whose callbacks write to it. Members are
    // destroyed in reverse order, so the timeline outlives them.
    Timeline timeline;
    test_support::RecordedLog sink;
    std::vector<std::string> summary; // the last run's summary lines
    test_support::FakeRest rest{"srv.example"};
    test_support::FakeAdmin admin;
    std::string traces;
};

// Without a single pack the run still goes all the way: handshake, account, token, extraction,
// both lists, model update. The whole timeline is compared, so an additional request or line fails
// as well as a missing one. The summary is not in the list because run() has already taken it out.
TEST_F(RunDriverTest, EmptyDownloads_RunsEveryStepInOrder)
{
    EXPECT_EQ(run(), std::nullopt);

    const std::vector<std::string> expected{
        "log \nServer Name: srv.example",
        "CONNECT https://srv.example:443/",
        "admin check",
        "GET " + token_url,
        "log \nExtracting zip files",
        "log Collection packs downloaded:",
        "log Extracted files:",
        "GET " + payloads_url,
        "GET " + custom_fields_url,
        "log \nUpdating Model",
        "admin update model",
        "log \nCOMPLETED.  Enjoy your new material once the Update Model has finished",
    };
    EXPECT_EQ(timeline.events, expected);
}

// The traces hold more than these lines, so they are searched for in order instead of compared.
// Each search starts behind the last match; without that, the second "[]" would be satisfied by
// the first one.
TEST_F(RunDriverTest, EmptyDownloads_TracesStepsInOrder)
{
    run();

    const std::vector<std::string> in_order{
        "(true, /Applications/Zenthora/Zenthora Admin.app/Contents/MacOS/Zenthora Admin)\n",
        "[]\n",
        "[]\n",
        "Get current Fileset names\n",
        "GET: " + payloads_url + "\n",
        "Getting Custom Fields\n",
        "GET: " + custom_fields_url + "\n",
        "Processing Filesets and Profiles\n",
        "Inventory Queries\n",
        "Done\n",
    };
    std::size_t at = 0;
    for (const auto& line : in_order) {
        const auto found = traces.find(line, at);
        ASSERT_NE(found, std::string::npos) << "missing or out of order: " << line << "\nin:\n" << traces;
        at = found + line.size();
    }
}

// The tool's path is copied from the call itself, so what is checked here is the arguments behind
// it. The first request is the handshake and carries no header, which means the token leaves this
// computer only after it; the second sends the token bare, with no scheme in front of it.
TEST_F(RunDriverTest, CompleteCredentials_ReachTheToolsWithoutPrompting)
{
    run();

    EXPECT_EQ(traces.find("Server DNS:"), std::string::npos);
    EXPECT_EQ(traces.find("Username:"), std::string::npos);
    ASSERT_FALSE(admin.calls.empty());
    const std::vector<std::string> check{admin.calls[0][0], "-H", "srv.example", "-u",
                                         "admin",           "-p", "secret password"};
    EXPECT_EQ(admin.calls[0], check);
    ASSERT_GE(rest.requests.size(), 2u);
    EXPECT_TRUE(rest.requests[0].connect_only);
    EXPECT_TRUE(rest.requests[0].headers.empty());
    const std::vector<std::pair<std::string, std::string>> headers{{"Authorization", "secret-token"}};
    EXPECT_EQ(rest.requests[1].headers, headers);
}

// One gap makes the run ask for all four values, and the typed ones replace those that were given:
// the first case has no server but has a token, yet the request carries "typed-token". The server
// typed.example has no stored answer, so the token check gets a 404 and the run ends there; the
// test therefore looks at just the first call and the first two requests.
TEST_F(RunDriverTest, OneCredentialMissing_AsksForAllFourOnTheConsole)
{
    struct Case {
        std::string title;
        engine::RunCredentials credentials;
    };
    const std::vector<Case> cases{
        {"no server", {"", "secret-token", "admin", "secret password"}},
        {"no token", {"srv.example", "", "admin", "secret password"}},
        {"no user", {"srv.example", "secret-token", "", "secret password"}},
        {"no password", {"srv.example", "secret-token", "admin", ""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        engine::run_credentials() = c.credentials;
        admin.calls.clear();
        rest.requests.clear();
        std::istringstream console("typed.example\ntyped-token\ntyped admin\ntyped password\n");
        // rdbuf returns the buffer it replaces, which has to go back before console is destroyed
        // at the end of the iteration, or std::cin would read from freed memory. That is why the
        // assertions, which may leave the test, come after the restoring line.
        std::streambuf* keyboard = std::cin.rdbuf(console.rdbuf());
        run();
        std::cin.rdbuf(keyboard);

        // The four prompts stand directly behind one another because the answers come from a
        // string and are not echoed, and the prompts themselves end without a line break. Found as
        // one piece, they also prove the order in which the values are read.
        EXPECT_NE(traces.find("Server DNS: Enter API Token: Zenthora Admin Username: Zenthora Admin password: "),
                  std::string::npos);
        ASSERT_FALSE(admin.calls.empty());
        const std::vector<std::string> check{admin.calls[0][0], "-H", "typed.example", "-u", "typed admin", "-p",
                                             "typed password"};
        EXPECT_EQ(admin.calls[0], check);
        ASSERT_GE(rest.requests.size(), 2u);
        EXPECT_TRUE(rest.requests[0].connect_only);
        EXPECT_EQ(rest.requests[1].url, "https://typed.example/api/config/v1/server-license");
        const std::vector<std::pair<std::string, std::string>> headers{{"Authorization", "typed-token"}};
        EXPECT_EQ(rest.requests[1].headers, headers);
    }
}

// A missing tool is found before the server is contacted, so there is not even a handshake and no
// "Server Name" line. The result is empty and not "Error": the three lines are all the user gets.
// The files planted from an earlier run must survive, which fails if the run empties its folders
// before it looks for the tool.
TEST_F(RunDriverTest, AdminMissing_WritesAdminMissingMessageAndTouchesNothing)
{
    zenthora_admin::state().admin_installed = false;
    test_support::plant_earlier_run_files(workspace_folders.base());

    EXPECT_EQ(run(), std::nullopt);

    ASSERT_EQ(sink.lines.size(), 3u);
    EXPECT_EQ(sink.lines[0], "\nZenthora Central Admin App not found in default path: "
                             "/Applications/Zenthora/Zenthora Admin.app/Contents/MacOS/Zenthora Admin");
    EXPECT_EQ(sink.lines[1], "Either instal or use a pre-existing computer with the software already installed");
    EXPECT_TRUE(sink.lines[2].starts_with("https://")) << sink.lines[2];
    EXPECT_NE(sink.lines[2].find("zenthora"), std::string::npos);
    EXPECT_TRUE(admin.calls.empty());
    EXPECT_TRUE(rest.requests.empty());
    test_support::expect_earlier_run_files_untouched(workspace_folders.base());
}

// An answer to the first write, with a title for the case. The expected end of the stop line is
// paired with it in the test's table.
struct PassFailureAnswer {
    std::string title;
    HttpAttempt answer;
};

// Builds the attempt of a request that ended at the certificate, before an HTTP answer, so no
// status is set and the record later shows null for it. Names matter for a certificate issued to
// another name: with them the advice lists what to type, without them it speaks of the names in
// general. An unreadable bundle brings its own path and its own complete error sentence.
HttpAttempt certificate_failure(CertificateProblem::Kind kind, std::string names = "")
{
    HttpAttempt attempt;
    attempt.failure = HttpAttempt::Failure::untrusted_certificate;
    attempt.error = "SSL certificate problem";
    attempt.certificate.kind = kind;
    attempt.certificate.names = std::move(names);
    if (kind == CertificateProblem::Kind::bundle_unreadable) {
        attempt.certificate.bundle = "/etc/zt/bundle.pem";
        attempt.error = "the certificate bundle /etc/zt/bundle.pem named by SSL_CERT_FILE does not exist";
    }
    return attempt;
}

// What the transport gives for a request that failed at the proxy named by HTTPS_PROXY.
HttpAttempt proxy_failure(url_requests::ProxyFailure::Kind kind, long status = 0)
{
    HttpAttempt attempt;
    attempt.failure = HttpAttempt::Failure::connection;
    attempt.proxy = {kind, "proxy.corp:3128", "HTTPS_PROXY", false, status, "Connection refused"};
    // Written from the fields set on the line above, so the error text and the proxy details
    // cannot disagree; the order of the two lines matters.
    attempt.error = url_requests::proxy_failure_text(attempt.proxy);
    return attempt;
}

// A redirect is an answer, not a failure of the transport, so failure stays none and the target
// travels in redirect_to. Whether it is followed depends on that target: one on srv.example is
// requested, one on another host ends the token check.
HttpAttempt redirect(long status, std::string to)
{
    HttpAttempt attempt{HttpAttempt::Failure::none, status, "", ""};
    attempt.redirect_to = std::move(to);
    return attempt;
}

// One way the check of the account or the token can fail, with what the run may send and must say.
struct CredentialFailure {
    std::string title;
    // The exit status of the account check. Anything but 0 ends the run before the token is sent,
    // so token_answer is without effect in that case.
    int account_exit_code;
    HttpAttempt token_answer;
    // What follows the handshake. For a refused account this is a second CONNECT, by which the run
    // finds out whether the server can be reached at all before it blames the account; for the
    // token cases it is the token request and a redirect that was followed.
    std::vector<std::string> requests_sent;
    std::vector<std::string> lines_after_server_name; // a line ending in "*" is matched by its start
};

TEST_F(RunDriverTest, CredentialCheckFails_EndsWithErrorAndTouchesNothing)
{
    using Failure = HttpAttempt::Failure;
    // In this table 400, 401 and 403 count as a refused token; 404, 429 and the 5xx statuses leave
    // the token unjudged and get advice of their own. An HTML body adds "(an error page, not the
    // server's own answer)", as the 502 and 504 cases show, while the 500 with a JSON body goes
    // without. The redirect target holds an escape character, which must reach the log as the
    // visible text \x1b.
    const std::vector<CredentialFailure> cases{
        {"account refused", 1, ok("{}"), {"CONNECT https://srv.example:443/"},
         {"The Zenthora Admin tool ended with status 1: the server did not accept the Zenthora Administrator "
          "account.",
          "Incorrect credentials supplied.  Please correct and re-trigger upload"}},
        {"token refused", 0, {Failure::none, 401, "{}", ""}, {"GET " + token_url},
         {"Incorrect API token supplied.  Please correct and re-trigger upload"}},
        {"token refused with 403", 0, {Failure::none, 403, "", ""}, {"GET " + token_url},
         {"Incorrect API token supplied.  Please correct and re-trigger upload"}},
        {"server unreachable", 0, {Failure::connection, 0, "", "Could not resolve host: srv.example"},
         {"GET " + token_url},
         {"The server srv.example could not be reached (Could not resolve host: srv.example).",
          "Please check the server name and the network connection and re-trigger upload"}},
        {"certificate untrusted", 0, {Failure::untrusted_certificate, 0, "", "unable to get local issuer certificate"},
         {"GET " + token_url},
         {"The certificate of the server srv.example is not trusted (unable to get local issuer certificate).",
          "Add the certificate authority that signed it to this computer's trusted certificates*"}},
        {"token refused with 400", 0, {Failure::none, 400, "{}", ""}, {"GET " + token_url},
         {"Incorrect API token supplied.  Please correct and re-trigger upload"}},
        // Busy, failing or unreachable behind a proxy: the token was never judged.
        {"server failed", 0, {Failure::none, 500, R"({"detail": "boom"})", ""}, {"GET " + token_url},
         {"The API token was not checked: the answer from srv.example was status 500: the server failed.",
          "The token itself may well be right.  Please try again later and re-trigger upload"}},
        // A proxy of this computer's environment, and a redirect to another server: named, never a
        // refused token.
        {"proxy asks for a login", 0, proxy_failure(url_requests::ProxyFailure::Kind::login_required, 407),
         {"GET " + token_url},
         {"The API token was not checked: the proxy proxy.corp:3128 (named by HTTPS_PROXY) asks for a login "
          "(status 407), which this program does not give.",
          "Please add srv.example to NO_PROXY (or have the proxy's administrator let this computer through without "
          "a login) and re-trigger upload"}},
        {"proxy down", 0, proxy_failure(url_requests::ProxyFailure::Kind::unreachable), {"GET " + token_url},
         {"The API token was not checked: the proxy proxy.corp:3128 (named by HTTPS_PROXY) could not be reached "
          "(Connection refused).",
          "Please check the proxy set in HTTPS_PROXY (or add srv.example to NO_PROXY) and re-trigger upload"}},
        {"redirected to another server", 0, redirect(301, "https://login.example/sso?next=\x1b[2J"),
         {"GET " + token_url},
         {"The API token was not checked: srv.example answered with status 301, a redirect to "
          "https://login.example/sso?next=\\x1b[2J, which is not this server; the token is not sent there.",
          "Please type the Zenthora server's own name (not one that redirects to it) and re-trigger upload"}},
        {"redirected within the server to a refusal", 0, redirect(302, "https://srv.example/moved"),
         {"GET " + token_url, "GET https://srv.example/moved"},
         {"Incorrect API token supplied.  Please correct and re-trigger upload"}},
        {"server unavailable", 0, {Failure::none, 503, "{}", ""}, {"GET " + token_url},
         {"The API token was not checked: the answer from srv.example was status 503: the server failed.",
          "The token itself may well be right.  Please try again later and re-trigger upload"}},
        {"server busy", 0, {Failure::none, 429, "{}", ""}, {"GET " + token_url},
         {"The API token was not checked: the answer from srv.example was status 429: the server is too busy "
          "to take more requests.",
          "The token itself may well be right.  Please try again later and re-trigger upload"}},
        {"proxy could not reach the server", 0,
         {Failure::none, 502, "<html><body><h1>502 Bad Gateway</h1></body></html>", ""}, {"GET " + token_url},
         {"The API token was not checked: the answer from srv.example was status 502 (an error page, not the "
          "server's own answer): a proxy in front of the server could not reach it.",
          "The token itself may well be right.  Please try again later and re-trigger upload"}},
        {"proxy gave up waiting", 0, {Failure::none, 504, "<html>Gateway Time-out</html>", ""}, {"GET " + token_url},
         {"The API token was not checked: the answer from srv.example was status 504 (an error page, not the "
          "server's own answer): a proxy in front of the server gave up waiting for it.",
          "The token itself may well be right.  Please try again later and re-trigger upload"}},
        // A certificate failure gets the advice that fixes its kind.
        {"certificate for another name", 0, certificate_failure(CertificateProblem::Kind::other_name,
                                                                "zt.example.com, 10.0.0.5"),
         {"GET " + token_url},
         {"The certificate of the server srv.example is issued for another name (zt.example.com, 10.0.0.5) (SSL "
          "certificate problem).",
          "Type the server as one of zt.example.com, 10.0.0.5 and re-trigger upload"}},
        {"certificate for another name, names unknown", 0, certificate_failure(CertificateProblem::Kind::other_name),
         {"GET " + token_url},
         {"The certificate of the server srv.example is issued for another name (SSL certificate problem).",
          "Type the server as one of the names its certificate is issued for and re-trigger upload"}},
        {"certificate expired", 0,
         certificate_failure(CertificateProblem::Kind::expired), {"GET " + token_url},
         {"The certificate of the server srv.example has expired (SSL certificate problem).",
          "The server's certificate must be renewed by its administrator (or this computer's clock set right); "
          "then re-trigger upload"}},
        {"certificate not yet valid", 0,
         certificate_failure(CertificateProblem::Kind::not_yet_valid), {"GET " + token_url},
         {"The certificate of the server srv.example is not valid yet (SSL certificate problem).",
          "The server's certificate must be renewed with a valid start date by its administrator*"}},
        {"certificate bundle missing", 0, certificate_failure(CertificateProblem::Kind::bundle_unreadable),
         {"GET " + token_url},
         {"The certificate bundle /etc/zt/bundle.pem named by SSL_CERT_FILE does not exist.",
          "Name a readable PEM file in SSL_CERT_FILE (or unset it to trust this computer's certificates) and "
          "re-trigger upload"}},
        {"not the server's interface", 0, {Failure::none, 404, "<html>Not Found</html>", ""}, {"GET " + token_url},
         {"The API token was not checked: the answer from srv.example was status 404 (an error page, not the "
          "server's own answer): the server has no such endpoint or object.",
          "Please check that srv.example is the Zenthora server (and any proxy on the way to it) and re-trigger "
          "upload"}},
        {"token answer too large", 0, {Failure::answer_too_large, 0, "", "the answer is larger than the limit"},
         {"GET " + token_url},
         {"The answer to GET " + token_url + " is larger than 128 MiB, the most this program reads of an answer.  "
          "Please check the server name and re-trigger upload"}},
    };
    // The target of the redirect that stays on the server. It is set once before the loop, which
    // works because this loop does not call SetUp, so the stored answers remain from case to case.
    rest.answers_by_url["https://srv.example/moved"] = {Failure::none, 401, "{}", ""};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        // This loop clears by hand what it compares, the lines and the requests, and relies on the
        // credentials given in SetUp still being set after a run. A case that changes something
        // else has to put it back itself.
        sink.lines.clear();
        rest.requests.clear();
        admin.exit_code = c.account_exit_code;
        rest.answers_by_url[token_url] = c.token_answer;
        test_support::plant_earlier_run_files(workspace_folders.base());

        EXPECT_EQ(run(), std::optional<std::string>("Error"));

        EXPECT_EQ(sent(), after_handshake(c.requests_sent));
        // One more than the case lists, for the "Server Name" line in front. An ASSERT, because
        // the loop below indexes the lines by the case's own count.
        ASSERT_EQ(sink.lines.size(), c.lines_after_server_name.size() + 1);
        EXPECT_EQ(sink.lines[0], "\nServer Name: srv.example");
        for (std::size_t i = 0; i < c.lines_after_server_name.size(); ++i) {
            const std::string& expected = c.lines_after_server_name[i];
            // A trailing "*" is cut off and the rest compared with the start of the line, for
            // messages that go on with longer advice. Lines without it must match in full, so an
            // expected text that really ends in "*" cannot be written here.
            if (expected.ends_with("*"))
                EXPECT_TRUE(sink.lines[i + 1].starts_with(expected.substr(0, expected.size() - 1)))
                    << sink.lines[i + 1];
            else
                EXPECT_EQ(sink.lines[i + 1], expected);
        }
        // The lines are compared word for word above, so the traces are the remaining place to
        // search. The search covers both the token and the password, as each contains this word.
        EXPECT_EQ(traces.find("secret"), std::string::npos) << "a secret reached the traces";
        test_support::expect_earlier_run_files_untouched(workspace_folders.base());
    }
}

// Whether typed in the window or on the console, a credential that would change the request or
// the Admin tool's command line ends the run before anything is sent or started.
TEST_F(RunDriverTest, ConsoleInputEndsEarly_RunEndsNamingTheMissingAnswerBeforeAnythingStarts)
{
    struct Case {
        std::string console;
        std::string missing;
    };
    // The input ends after none, one, two and three answers, and the message must name the first
    // value that was not given. With "srv.example\nsecret-token\n" that is the user name, even
    // though the password is missing too.
    const std::vector<Case> cases{
        {"", "the server address"},
        {"srv.example\n", "the API token"},
        {"srv.example\nsecret-token\n", "the Zenthora Admin user name"},
        {"srv.example\nsecret-token\nadmin\n", "the Zenthora Admin password"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.missing);
        sink.lines.clear();
        rest.requests.clear();
        admin.calls.clear();
        // Empty credentials send the run to the console for all four values; with the complete set
        // from SetUp it would not read from there.
        engine::run_credentials() = {};
        std::istringstream console(c.console);
        // Every case here reads std::cin to its end, which sets its end-of-file flag. Exchanging
        // the buffer also clears the flags, so the next case starts with a stream that can be read
        // again.
        std::streambuf* keyboard = std::cin.rdbuf(console.rdbuf());
        const auto result = run();
        std::cin.rdbuf(keyboard);

        EXPECT_EQ(result, std::optional<std::string>("Error"));
        EXPECT_TRUE(admin.calls.empty());
        EXPECT_TRUE(rest.requests.empty());
        // The single line is the complaint itself. There is no "Server Name" line before it, not
        // even when the server was typed, because the answers are complete or refused before the
        // run announces anything.
        ASSERT_EQ(sink.lines.size(), 1u);
        EXPECT_TRUE(sink.lines[0].starts_with("\nStandard input ended before " + c.missing + " was given;"))
            << sink.lines[0];
        EXPECT_EQ(sink.lines[0].find("secret-token"), std::string::npos) << sink.lines[0];
    }
}

// Two ways in, one check: the first two cases fill all four values as the window does and leave
// the console empty, the other two leave the window's values empty and type them. None of them may
// reach the fake server or the tool, and the message names the kind of character without quoting
// the value.
TEST_F(RunDriverTest, UnusableCredentials_EndWithErrorBeforeAnythingIsSentOrStarted)
{
    struct Case {
        std::string title;
        engine::RunCredentials window; // incomplete: the console answers below are used
        std::string console;
        std::string expected_start;
    };
    const std::vector<Case> cases{
        {"window token with trailing line break", {"srv.example", "secret-token\n", "admin", "secret password"}, "",
         "\nThe API token holds a line break,"},
        {"window address with fragment", {"srv.example#", "secret-token", "admin", "secret password"}, "",
         "\nThe server address holds \"#\","},
        {"console token with carriage return", {}, "srv.example\nsecret\rtoken\nadmin\nsecret password\n",
         "\nThe API token holds a line break,"},
        {"console address with user part", {}, "admin@srv.example\nsecret-token\nadmin\nsecret password\n",
         "\nThe server address holds \"@\","},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        sink.lines.clear();
        rest.requests.clear();
        admin.calls.clear();
        engine::run_credentials() = c.window;
        test_support::plant_earlier_run_files(workspace_folders.base());
        std::istringstream console(c.console);
        std::streambuf* keyboard = std::cin.rdbuf(console.rdbuf());
        const auto result = run();
        std::cin.rdbuf(keyboard);

        EXPECT_EQ(result, std::optional<std::string>("Error"));
        EXPECT_TRUE(rest.requests.empty());
        EXPECT_TRUE(admin.calls.empty());
        ASSERT_EQ(sink.lines.size(), 1u);
        EXPECT_TRUE(sink.lines[0].starts_with(c.expected_start)) << sink.lines[0];
        EXPECT_EQ(sink.lines[0].find("secret"), std::string::npos) << sink.lines[0];
        test_support::expect_earlier_run_files_untouched(workspace_folders.base());
    }
}

// Five packs that differ in how the collection name is found, beside a file that is no pack and a
// leftover folder from an earlier run. The lines must list the packs, then one collection per pack
// in the same order, and the leftovers must be gone at the end.
TEST_F(RunDriverTest, Packs_ListedAndExtractedInFileSystemOrder)
{
    const fs::path downloads = engine::workspace().downloads;
    write_pack(downloads / "wifi.zip", {{"Wifi/readme.txt", "1"}});
    write_pack(downloads / "wifi-again.zip", {{"Wifi/other.txt", "2"}});
    write_pack(downloads / "two-folders.zip", {{"First/a.txt", "a"}, {"Second/b.txt", "b"}});
    write_pack(downloads / "mac.zip", {{"__MACOSX/Mac/._a.txt", "m"}, {"Mac/a.txt", "a"}});
    write_pack(downloads / "loose.zip", {{"notes.txt", "n"}, {"Loose/a.txt", "a"}});
    write_file(downloads / "not-a-pack.txt", "ignored");
    write_file(engine::workspace().extracted / "Old" / "left.txt", "from the last run");
    // The name is the first path component of the pack's first member, whatever that is:
    // "__MACOSX/Mac/._a.txt" gives "__MACOSX", a file at the top such as "notes.txt" gives its own
    // name, and with two folders the first one wins. Two packs may give the same name, here
    // "Wifi".
    const std::map<std::string, std::string> collection_of{{"wifi.zip", "Wifi"},       {"wifi-again.zip", "Wifi"},
                                                           {"two-folders.zip", "First"}, {"mac.zip", "__MACOSX"},
                                                           {"loose.zip", "notes.txt"}};

    EXPECT_EQ(run(), std::nullopt);

    std::vector<std::string> expected{"\nServer Name: srv.example", "\nExtracting zip files",
                                      "Collection packs downloaded:"};
    // The expected order comes from the same listing the run uses, since the order of directory
    // entries depends on the file system. Writing the packs down in a fixed order would make the
    // test pass on one system and fail on another.
    const auto order = engine::list_matching(downloads, "*.zip");
    ASSERT_EQ(order.size(), 5u);
    for (const auto& pack : order)
        expected.push_back("    " + pack.filename().string());
    expected.push_back("Extracted files:");
    for (const auto& pack : order)
        expected.push_back("    " + collection_of.at(pack.filename().string()));
    expected.push_back("\nUpdating Model");
    expected.push_back("\nCOMPLETED.  Enjoy your new material once the Update Model has finished");
    EXPECT_EQ(sink.lines, expected);
    // extracted is emptied at the start and at the end of a complete run.
    EXPECT_TRUE(fs::is_directory(engine::workspace().extracted));
    // Covers both the planted "Old" folder and what this run extracted. The line before it makes
    // sure that the folder itself remains, since it is the contents that are cleared.
    EXPECT_TRUE(fs::is_empty(engine::workspace().extracted));
}

// A single unreadable pack holds back the readable ones as well, and the problems are gathered so
// that one attempt shows them all. The check comes after the token request and before the server's
// lists, which is why two requests are expected. The result is empty and not "Error", for the
// credentials were fine.
TEST_F(RunDriverTest, UnreadablePacks_ReportedTogetherAndNothingMoreIsSent)
{
    const fs::path downloads = engine::workspace().downloads;
    write_pack(downloads / "good.zip", {{"Good/readme.txt", "1"}});
    write_file(downloads / "broken.zip", "this is not an archive");
    // An archive without members written by hand: 4 bytes of signature and 18 zero bytes make the
    // 22-byte end record that a ZIP file without entries consists of. write_pack cannot produce
    // it, because libzip does not leave a file behind for an archive with nothing in it. The
    // explicit length 4 and the count of 18 keep the zero bytes in the string.
    write_file(downloads / "empty.zip", std::string("PK\x05\x06", 4) + std::string(18, '\0'));
    write_pack(downloads / "rootless.zip", {{"../", ""}, {"Pack/a.txt", "a"}});
    // Staged where a pack belongs, each would block the run or feed it without end if read.
    for (const auto& odd : test_support::odd_file_cases())
        test_support::make_odd_file(downloads / (std::string(odd.name) + ".zip"), odd.kind);

    EXPECT_EQ(run(), std::nullopt);

    EXPECT_EQ(sent(), after_handshake({"GET " + token_url}));
    for (const auto& event : timeline.events)
        EXPECT_NE(event, "admin update model");
    // The same pack names already appear higher up in the list of downloads, so the report is cut
    // out from its heading on before its lines are counted and searched.
    const auto heading = std::find(sink.lines.begin(), sink.lines.end(),
                                   "\nThe collection packs were not uploaded because of these problems:");
    ASSERT_NE(heading, sink.lines.end());
    const std::vector<std::string> report(heading + 1, sink.lines.end());
    std::vector<std::string> lines_start{
        "    Pack broken.zip is not a readable ZIP archive (",
        "    Pack empty.zip is an empty archive",
        "    Pack rootless.zip has no collection folder: its first member \"../\" names none",
    };
    for (const auto& odd : test_support::odd_file_cases())
        lines_start.push_back("    Pack " + std::string(odd.name) + ".zip " + odd.described + ", not a pack file");
    // One line per problem pack and the closing sentence. Together with the search below, which
    // accepts the lines in whatever order the packs were read, the count makes sure that nothing
    // else was reported, good.zip included.
    ASSERT_EQ(report.size(), lines_start.size() + 1);
    for (const auto& start : lines_start)
        EXPECT_TRUE(std::any_of(report.begin(), report.end(),
                                [&](const std::string& line) { return line.starts_with(start); }))
            << start;
    EXPECT_EQ(report.back(), "Nothing was created on the server.  Please correct the packs and re-trigger upload");
    // The collections that could be extracted are still listed; nothing of them is kept.
    EXPECT_NE(std::find(sink.lines.begin(), sink.lines.end(), "    Good"), sink.lines.end());
    EXPECT_TRUE(fs::is_empty(engine::workspace().extracted));
}

// The run rewrites every profile it uploads, which a signature would not survive.
TEST_F(RunDriverTest, SignedProfile_PreflightProblemAndNothingMoreIsSent)
{
    // The fixture is read as raw bytes and packed unchanged. The pack itself is a sound archive,
    // so it passes extraction and is refused for its content, which also names the file inside it.
    write_pack(engine::workspace().downloads / "wifi.zip",
               {{"Wi-Fi/Office.mobileconfig", read_file(profile_fixtures / "signed_der_length.mobileconfig")}});

    EXPECT_EQ(run(), std::nullopt);

    EXPECT_EQ(sent(), after_handshake({"GET " + token_url}));
    // The heading, exactly one problem and the closing sentence. Lines before them, such as the
    // list of packs, are left out of the comparison.
    const std::vector<std::string> report_end(sink.lines.end() - 3, sink.lines.end());
    EXPECT_EQ(report_end, (std::vector<std::string>{
                              "\nThe collection packs were not uploaded because of these problems:",
                              "    Pack wifi.zip: Office.mobileconfig " + signed_profile_problem,
                              "Nothing was created on the server.  Please correct the packs and re-trigger upload"}));
}

TEST_F(RunDriverTest, MembersLandingOnOneFileUnderWindows_PreflightProblemAndNothingMoreIsSent)
{
    // Windows compares file names without regard to case and drops trailing dots and spaces.
    // "Pack/iq_A.json. " therefore lands on "Pack/iq_A.json", which is the same file as
    // "Pack/IQ_a.json"; the second would overwrite the first. The setting makes the run apply
    // these rules on whatever system the test itself runs.
    zenthora_admin::state().os_type = "windows";
    write_pack(engine::workspace().downloads / "clash.zip",
               {{"Pack/IQ_a.json", R"({"id": 1})"}, {"Pack/iq_A.json. ", R"({"id": 2})"}});

    EXPECT_EQ(run(), std::nullopt);

    EXPECT_EQ(sent(), after_handshake({"GET " + token_url}));
    const std::vector<std::string> report_end(sink.lines.end() - 3, sink.lines.end());
    EXPECT_EQ(report_end,
              (std::vector<std::string>{
                  "\nThe collection packs were not uploaded because of these problems:",
                  "    Pack clash.zip has two members that would be extracted to the same file \"Pack/iq_A.json\": "
                  "\"Pack/IQ_a.json\" and \"Pack/iq_A.json. \"",
                  "Nothing was created on the server.  Please correct the packs and re-trigger upload"}));
    EXPECT_TRUE(fs::is_empty(engine::workspace().extracted));
}

// A fault in one of the two lists fetched before the passes, the pack that does or does not need
// that list, and how the line about it begins. The end of the line is the same in every case and
// is checked by the test.
struct LaterFailure {
    std::string title;
    std::map<std::string, HttpAttempt> answers;
    std::vector<std::pair<std::string, std::string>> pack_members;
    std::string line_start; // the failure as the step that met it words it
};

TEST_F(RunDriverTest, ServerListsMissingOrBroken_EndTheRunWithOneLine)
{
    const HttpAttempt not_found{HttpAttempt::Failure::none, 404, "", ""};
    // Whether a list matters depends on the pack: a missing payload list ends the run because of a
    // fileset, a missing custom-field list because of a .customfields file. A list that arrives
    // but is not JSON ends it even for a pack with nothing but a readme. A request without a
    // usable answer is made five times before the run gives up, and a "next" URL means that the
    // names seen are not all of them.
    const std::vector<LaterFailure> cases{
        {"custom-field list not JSON",
         {{custom_fields_url, ok("<html>")}},
         {{"Pack/readme.txt", "r"}},
         "\nThe server answered GET " + custom_fields_url},
        {"payload list missing for a pack with filesets",
         {{payloads_url, not_found}},
         {{"Pack/tools.fileset", "f"}},
         "\nCollection Pack: the server did not return its payload list, which the filesets need (GET " + payloads_url +
             " was answered with status 404 five times: the server has no such endpoint or object)."},
        {"payload list never answered: every attempt a read time-out",
         {{payloads_url, {HttpAttempt::Failure::read_timeout, 0, "", "a read time-out: no data from the server for 600 seconds"}}},
         {{"Pack/tools.fileset", "f"}},
         "\nCollection Pack: the server did not return its payload list, which the filesets need (GET " + payloads_url +
             " failed five times: a read time-out: no data from the server for 600 seconds)."},
        {"payload list of several pages for a pack with filesets",
         {{payloads_url, ok(R"({"count": 2, "next": "https://srv.example/api/payloads/v1/payloads?page=2",
                               "results": [{"name": "Other", "id": 1, "parent_id": null}]})")}},
         {{"Pack/tools.fileset", "f"}},
         "\nCollection Pack: the server's payload list is incomplete (its answer names a further page), and the "
         "filesets need the whole list to tell which names are taken."},
        {"custom-field list missing for a pack with custom fields",
         {{custom_fields_url, not_found}},
         {{"Pack/a.customfields", R"([{"field_name": "f", "display_name": "F"}])"}},
         "\nCollection Pack: the server did not return its custom-field list, which the custom fields need (GET " +
             custom_fields_url + " was answered with status 404 five times: the server has no such endpoint or object)."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        // Needed between the cases: otherwise the answers stored for one case, such as the 404 for
        // the payload list, would still be in force in the next.
        SetUp();
        for (const auto& [url, answer] : c.answers)
            rest.answers_by_url[url] = answer;
        write_pack(engine::workspace().downloads / "pack.zip", c.pack_members);

        EXPECT_EQ(run(), std::nullopt);

        ASSERT_FALSE(sink.lines.empty());
        const std::string& line = sink.lines.back();
        EXPECT_TRUE(line.starts_with(c.line_start)) << line;
        // The stop comes before the first write, so the line can say outright that nothing was
        // created. run() returns nothing here too: a stop is told in the log, and "Error" is kept
        // for the credentials.
        EXPECT_TRUE(line.ends_with(".  The run stopped during the fetch of the server's payload and custom-field "
                                   "lists; nothing was created on the server."))
            << line;
        for (const auto& event : timeline.events)
            EXPECT_NE(event, "admin update model");
    }
}

// Long waits reach the run's log as they happen, indented under what is being done; after the
// run nobody is told any more.
TEST_F(RunDriverTest, LongWaits_SaidInTheRunsLog_WhileTheRunLasts)
{
    // Plays a slow server without waiting: while the payload list is asked for, the callback that
    // the run attached to the request is told that 30 seconds have passed. The callback may be
    // empty, so it is tested before the call. This replaces the fixture's callback, and the
    // timeline gets no requests in this test.
    rest.on_request = [this](const url_requests::HttpRequest& request) {
        if (request.url == payloads_url && request.still_waiting)
            request.still_waiting(std::chrono::seconds(30));
    };
    // The same for the tool, with 60 seconds so that the two lines cannot be confused. The
    // expected count of one also shows that the detached model update adds no waiting line.
    admin.while_running = [](const zenthora_admin::WhileWaiting& while_waiting) {
        if (while_waiting.tell)
            while_waiting.tell(std::chrono::seconds(60));
    };
    write_pack(engine::workspace().downloads / "pack.zip", {{"Pack/readme.txt", "r"}});

    EXPECT_EQ(run(), std::nullopt);

    for (const std::string& line : std::vector<std::string>{
             "    Still waiting for the Zenthora Admin tool to check the administrator account: 60 s",
             "    Still waiting for the server's answer to GET " + payloads_url + ": 30 s"})
        EXPECT_EQ(std::count(sink.lines.begin(), sink.lines.end(), line), 1) << line;
    // The run hangs its reporting into these two states, which outlive it. Left in place, the
    // functions would go on reporting to the log of a run that is over.
    EXPECT_FALSE(url_requests::state().still_waiting);
    EXPECT_FALSE(zenthora_admin::state().still_waiting);
}

// The counterpart of the failing lists: a pack with nothing but a readme needs neither, so a 503
// and a 404 are passed over and the run completes. No POST may appear, as there is nothing to
// create.
TEST_F(RunDriverTest, ServerListsMissingButNotNeeded_RunCompletes)
{
    rest.answers_by_url[payloads_url] = {HttpAttempt::Failure::none, 503, "", ""};
    rest.answers_by_url[custom_fields_url] = {HttpAttempt::Failure::none, 404, "", ""};
    write_pack(engine::workspace().downloads / "pack.zip", {{"Pack/readme.txt", "r"}});

    EXPECT_EQ(run(), std::nullopt);

    EXPECT_EQ(sink.lines.back(), "\nCOMPLETED.  Enjoy your new material once the Update Model has finished");
    for (const auto& request : rest.requests)
        EXPECT_NE(request.method, "POST");
}

// The border of the incomplete-list check. "next": null and an answer without "next" both mean
// that the list is whole, even with a fileset in the pack; a real further page does no harm when
// no fileset has to find a free name.
TEST_F(RunDriverTest, PayloadListWithoutAFurtherPageOrNotNeeded_RunGoesPastTheLists)
{
    struct Case {
        std::string title;
        std::string payload_list;
        std::string member;
    };
    const std::vector<Case> cases{
        {"next null, filesets", R"({"next": null, "results": []})", "Pack/tools.fileset"},
        {"no next, filesets", R"({"results": []})", "Pack/tools.fileset"},
        {"next page, no filesets", R"({"next": "https://srv.example/api/payloads/v1/payloads?page=2", "results": []})",
         "Pack/readme.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        SetUp();
        rest.answers_by_url[payloads_url] = ok(c.payload_list);
        write_pack(engine::workspace().downloads / "pack.zip", {{c.member, "f"}});

        EXPECT_EQ(run(), std::nullopt);

        // Past the lists: the fake Admin tool reports no fileset, which is no matter here.
        ASSERT_FALSE(sink.lines.empty());
        EXPECT_EQ(sink.lines.back().find("during the fetch of the server's"), std::string::npos) << sink.lines.back();
        EXPECT_EQ(sink.lines.back().find("incomplete"), std::string::npos) << sink.lines.back();
    }
}

// The packs are handled one by one and not merged by folder name. Both hold Shared/SG_group.json,
// so the log lists "    Shared" twice and the same smart group is posted twice. Code that keys its
// work by collection name alone would send one request and fail here.
TEST_F(RunDriverTest, TwoPacksWithTheSameFolder_CollectionProcessedOncePerPack)
{
    const std::string smart_group_url = "https://srv.example:443/api/devices/v1/smart-groups";
    rest.answers_by_url[smart_group_url] = {HttpAttempt::Failure::none, 201, R"({"id": 201, "name": "G"})", ""};
    const std::string group = R"({"name": "G", "criteria": []})";
    write_pack(engine::workspace().downloads / "first.zip", {{"Shared/SG_group.json", group}});
    write_pack(engine::workspace().downloads / "second.zip", {{"Shared/SG_group.json", group}});

    EXPECT_EQ(run(), std::nullopt);

    EXPECT_EQ(std::count(sink.lines.begin(), sink.lines.end(), "    Shared"), 2);
    EXPECT_EQ(std::count_if(rest.requests.begin(), rest.requests.end(),
                            [&](const url_requests::HttpRequest& request) { return request.url == smart_group_url; }),
              2);
    EXPECT_EQ(sink.lines.back(), "\nCOMPLETED.  Enjoy your new material once the Update Model has finished");
}

// The stop line says whether anything was created: nothing at all, nothing but perhaps the
// object of the write that failed, or objects that remain.
TEST_F(RunDriverTest, FirstWriteFails_StopLineSaysWhetherAnythingWasCreated)
{
    const std::string smart_group_url = "https://srv.example:443/api/devices/v1/smart-groups";
    // A status of 400 is a clear refusal, so nothing exists. A 201 without an id is different: the
    // server seems to have created the group, but the run has no id to go on with, so the line
    // must leave open that the failed request was carried out.
    const std::vector<std::pair<PassFailureAnswer, std::string>> cases{
        {{"refused", {HttpAttempt::Failure::none, 400, R"({"detail": "bad criteria"})", ""}},
         "; nothing was created on the server."},
        {{"answered without id", {HttpAttempt::Failure::none, 201, R"({"name": "G"})", ""}},
         "; nothing was created on the server before this point, but the request that failed may have been "
         "carried out."},
    };
    for (const auto& [c, ending] : cases) {
        SCOPED_TRACE(c.title);
        SetUp();
        rest.answers_by_url[smart_group_url] = c.answer;
        write_pack(engine::workspace().downloads / "pack.zip",
                   {{"Pack/SG_group.json", R"({"name": "G", "criteria": []})"}});

        EXPECT_EQ(run(), std::nullopt);

        ASSERT_FALSE(sink.lines.empty());
        const std::string& line = sink.lines.back();
        EXPECT_TRUE(line.starts_with("\nCollection Pack: creating the smart group from SG_group.json failed: ")) << line;
        EXPECT_TRUE(line.ends_with("The run stopped during the smart-group creation" + ending)) << line;
    }
}

struct PassFailure {
    std::string title;
    HttpAttempt smart_group_answer;
};

// The pack makes the run write before its smart group: the group uses the custom field cf_a, so
// the custom-field list is saved first. When the group then fails, that save is already on the
// server, and the stop line must say that objects remain. In the test before this one the group
// has no such field, and the line says that nothing was created.
TEST_F(RunDriverTest, PassFailsAfterObjectsWereCreated_OneLineAndNothingMoreIsSent)
{
    const std::string smart_group_url = "https://srv.example:443/api/devices/v1/smart-groups";
    const std::vector<PassFailure> cases{
        {"answer without id", {HttpAttempt::Failure::none, 201, R"({"name": "G"})", ""}},
        {"server stops answering", {HttpAttempt::Failure::connection, 0, "", "Connection refused"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        SetUp();
        rest.answers_by_url[smart_group_url] = c.smart_group_answer;
        // Answers are stored by URL and not by method, so this one serves both the GET that reads
        // the list and the POST that saves it.
        rest.answers_by_url["https://srv.example:443/api/inv/api/v1/custom_field/"] = ok("[]");
        write_pack(engine::workspace().downloads / "pack.zip",
                   {{"Pack/a.customfields", R"([{"field_name": "cf_a", "display_name": "A"}])"},
                    {"Pack/SG_group.json", R"({"name": "G", "criteria": [{"custom_field": "cf_a"}]})"}});

        EXPECT_EQ(run(), std::nullopt);

        ASSERT_FALSE(sink.lines.empty());
        const std::string& line = sink.lines.back();
        EXPECT_TRUE(line.starts_with("\nCollection Pack: ")) << line;
        EXPECT_NE(line.find("smart group"), std::string::npos) << line;
        EXPECT_TRUE(line.ends_with(".  The run stopped during the smart-group creation; objects created on the "
                                   "server before this point remain there."))
            << line;
        ASSERT_FALSE(rest.requests.empty());
        // The failed request must be the last one: no query, no further group and no model update
        // follow it.
        EXPECT_EQ(rest.requests.back().url, smart_group_url);
        EXPECT_NE(timeline.events.back(), "admin update model");
    }
}

// The preflight asks only for what a pass will read, and refuses a collection name that the
// Admin tool would read as an option.
TEST(Preflight, AsksOnlyForWhatThePassesRead)
{
    // One collection on disk and the problems that the preflight should find in it, called
    // directly without a run, a server or a tool.
    struct Case {
        std::string title;
        std::string collection;
        std::vector<std::pair<std::string, std::string>> files;
        std::string template_text;
        std::vector<std::string> problems; // "pack: file problem"
    };
    const std::string broken_template = R"({"name": ""})";
    const std::string good_template = R"({"payloads": []})";
    // A missing query "id" matters beside a dashboard, whose panels point to queries by that
    // number, and the deployment template matters once there is a fileset. The same goes for a
    // folder name beginning with "-": it is refused when a fileset would bring it onto the tool's
    // command line, and accepted for a collection of queries.
    const std::vector<Case> cases{
        {"query without id, no dashboard", "Reports", {{"IQ_a.json", R"({"name": "a"})"}}, good_template, {}},
        {"query without id beside a dashboard", "Reports",
         {{"IQ_a.json", R"({"name": "a"})"}, {"DR_board.json", "{}"}}, good_template,
         {"pack.zip: IQ_a.json has no whole-number \"id\""}},
        {"broken template, no filesets", "Reports", {{"IQ_a.json", R"({"id": 1})"}},
         broken_template, {}},
        {"broken template, a fileset", "Tools", {{"Agent.fileset", "x"}}, broken_template,
         {": deployment.json has no \"payloads\" array"}},
        {"collection read as an option, a fileset", "--updateModel", {{"Agent.fileset", "x"}}, good_template,
         {"pack.zip:  has the collection folder \"--updateModel\", whose name begins with \"-\" and would be read "
          "by the Zenthora Admin tool as an option; rename the folder"}},
        {"collection beginning with a hyphen, no fileset", "-Reports", {{"IQ_a.json", R"({"id": 1})"}},
         good_template, {}},
        // Named as what it is, not by the NUL bytes its signed message holds.
        {"signed profile beside an unsigned one", "Wi-Fi",
         {{"Office.mobileconfig", read_file(profile_fixtures / "identifier_ends_with_uuid.mobileconfig")},
          {"Signed.mobileconfig", read_file(profile_fixtures / "signed_der_length.mobileconfig")}},
         good_template, {"pack.zip: Signed.mobileconfig " + signed_profile_problem}},
        {"streamed signed profile", "Wi-Fi",
         {{"Signed.mobileconfig", read_file(profile_fixtures / "signed_indefinite_length.mobileconfig")}},
         good_template, {"pack.zip: Signed.mobileconfig " + signed_profile_problem}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        // A new folder per case, so the files of one case are not found by the next. The two
        // settings below point the workspace at it, including a template of the case's own in
        // place of the project's.
        TemporaryFolder base;
        engine::workspace().extracted = base.path() / "extracted";
        engine::workspace().templates = base.path() / "templates";
        write_file(engine::workspace().templates / "deployment.json", c.template_text);
        for (const auto& [name, content] : c.files)
            write_file(engine::workspace().extracted / c.collection / name, content);
        // Fills in by hand what extraction would have left behind: one pack, the folder it was
        // extracted to, and one record. The preflight reads the files below extracted/ by that
        // folder name.
        engine::RunState run;
        run.packs = {"pack.zip"};
        run.collections = {c.collection};
        run.records = {{1, {}, {}}};

        std::vector<std::string> problems;
        for (const auto& problem : engine::preflight(run)) {
            // A problem of the template belongs to no pack and names its file by full path, which
            // lies in a temporary folder and differs from run to run; the file name alone can be
            // compared. The pack is then empty, giving ": deployment.json has no ...". When the
            // file is empty instead, two spaces remain behind the colon, as in the expected
            // "pack.zip:  has the collection folder".
            const std::string file = problem.pack.empty() ? fs::path(problem.detail.file).filename().string()
                                                          : problem.detail.file;
            problems.push_back(problem.pack + ": " + file + " " + problem.detail.problem);
        }
        EXPECT_EQ(problems, c.problems);
    }

}

// A pack with an object of every kind the REST interface creates, and answers for each.
class RunRecordTest : public RunDriverTest {
protected:
    // The base comes first, since it clears the stored answers and the folders. The server then
    // already knows what the pack wants to add: cf_a is taken, so the new field becomes cf_a_1,
    // and a payload named "Pack" exists, so a fileset group would be "Pack 1". The query has the
    // number 7 in the pack and 401 on the server, and the dashboard's target "7" has to follow
    // that change.
    void SetUp() override
    {
        RunDriverTest::SetUp();
        rest.answers_by_url[custom_fields_url] = ok(R"([{"field_name": "cf_a", "display_name": "A"}])");
        rest.answers_by_url[payloads_url] = ok(R"({"results": [{"name": "Pack"}]})");
        rest.answers_by_url[smart_group_url] = {HttpAttempt::Failure::none, 201, R"({"id": 201, "name": "G"})", ""};
        rest.answers_by_url[query_group_url] = ok(R"({"id": 301, "name": "Pack"})");
        rest.answers_by_url[query_url] = ok(R"({"id": 401, "name": "One"})");
        write_pack(engine::workspace().downloads / "pack.zip",
                   {{"Pack/a.customfields", R"([{"field_name": "cf_a", "display_name": "A"}])"},
                    {"Pack/SG_group.json", R"({"name": "G", "criteria": [{"custom_field": "cf_a"}]})"},
                    {"Pack/IQ_one.json", R"({"id": 7, "name": "One", "query": "SELECT 1"})"},
                    {"Pack/DR_board.json", R"({"panels": [{"targets": [{"target": "7"}]}]})"}});
    }

    // Uses EXPECT because the function returns a value, which ASSERT does not allow. The reference
    // points into the record, so the outcome it came from has to stay alive as long as the
    // collection is used.
    static const Json& only_collection(const engine::RunRecord& record)
    {
        EXPECT_EQ(record.json()["collections"].size(), 1u);
        return record.json()["collections"][0];
    }

    const std::string smart_group_url = "https://srv.example:443/api/devices/v1/smart-groups";
    const std::string query_group_url = "https://srv.example:20445/inv/api/v1/query_group/";
    const std::string query_url = "https://srv.example:20445/inv/api/v1/query/";
};

// Follows one complete run through the three places that tell of it: the lines on screen, the log
// file and the JSON record. They must agree with one another, and none may hold the token or the
// password.
TEST_F(RunRecordTest, CompletedRun_LogHoldsEveryLineRecordHoldsEveryObjectAndNoSecret)
{
    const engine::RunOutcome outcome = run_with(options(false, true));

    const fs::path logs = engine::workspace().logs;
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(logs))
        files.push_back(entry.path());
    // Directory entries come in no fixed order. Both files have the same stem, so sorting puts
    // ".json" before ".log", and the indexes below are certain. The count of two also shows that a
    // completed run leaves no journal behind.
    std::sort(files.begin(), files.end());
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0].extension(), ".json");
    EXPECT_EQ(files[1].extension(), ".log");
    EXPECT_EQ(files[0].stem(), files[1].stem());

    EXPECT_EQ(sink.lines.back(), "\nLog of this run: " + files[1].string());
    // The summary, read from the record, comes before the line naming the log.
    EXPECT_EQ(summary, (std::vector<std::string>{
                           "\nSummary of this run:",
                           "    Custom fields created: 1",
                           "    Smart groups created: 1",
                           "    Fileset groups created: 0",
                           "    Filesets created: 0",
                           "    Profiles created: 0",
                           "    Deployments created: 0",
                           "    Query groups created: 1",
                           "    Queries created: 1",
                           "    Dashboards written: 1",
                           "    May exist twice on the server: none",
                           "    Record of this run: " + files[0].string(),
                       }));
    std::vector<std::string> seen = sink.lines;
    // Puts the summary that run_with took out back in its place before the last line, the one
    // naming the log. The result is what the user saw, and the log file must hold exactly that,
    // each line ended by a line break.
    seen.insert(seen.end() - 1, summary.begin(), summary.end());
    std::string shown;
    for (const auto& line : seen)
        shown += line + "\n";
    EXPECT_EQ(test_support::read_file(files[1]), shown);

    const std::string report = test_support::read_file(files[0]);
    EXPECT_EQ(report.find("secret"), std::string::npos) << "a secret reached the record";
    const Json record = Json::parse(report);
    // The file must equal the record the run hands back, so it has to be written after the end and
    // the model update are entered; written earlier, it would lack them.
    EXPECT_EQ(record, outcome.record.json());
    EXPECT_EQ(record["kind"], "run");
    EXPECT_EQ(record["server"], "srv.example");
    EXPECT_EQ(record["host"], "macos");
    EXPECT_EQ(record["log_file"], files[1].string());
    EXPECT_EQ(record["end"], (Json{{"result", "completed"}}));
    EXPECT_EQ(record["model_update"]["sent"], true);
    ASSERT_EQ(record["packs"].size(), 1u);
    EXPECT_EQ(record["packs"][0]["file"], "pack.zip");
    EXPECT_EQ(record["packs"][0]["size"], fs::file_size(engine::workspace().downloads / "pack.zip"));
    EXPECT_EQ(record["packs"][0]["sha256"].get<std::string>().size(), 64u);

    const Json& collection = record["collections"][0];
    EXPECT_EQ(collection["name"], "Pack");
    EXPECT_EQ(collection["custom_fields"][0]["field_name"], "cf_a");
    EXPECT_EQ(collection["custom_fields"][0]["new_field_name"], "cf_a_1");
    // Both the field that was there and the new one, because the save sends the whole list:
    // field_count below is 2 although one field was created.
    EXPECT_EQ(record["saved_field_names"], (Json{"cf_a", "cf_a_1"}));
    EXPECT_EQ(collection["custom_field_saves"][0]["field_count"], 2);
    EXPECT_EQ(collection["custom_field_saves"][0]["answered"], true);
    EXPECT_EQ(collection["smart_groups"][0],
              (Json{{"file", "SG_group.json"}, {"name", "G"}, {"sent", true}, {"answered", true}, {"id", 201}}));
    EXPECT_EQ(collection["query_group"]["id"], 301);
    EXPECT_EQ(collection["queries"][0]["id"], 401);
    // The pair of numbers that ties the pack to the server: file_id 7 from the pack's JSON, id 401
    // from the answer. The dashboard entry below repeats the pair, showing that its target was
    // rewritten from 7 to 401.
    EXPECT_EQ(collection["queries"][0]["file_id"], 7);
    // Json::array is spelled out because nested braces alone leave it to the JSON library to
    // decide between an array and an object, and what is meant is a list with one object in it.
    EXPECT_EQ(collection["dashboards"][0]["queries"], (Json::array({{{"file_id", 7}, {"id", 401}}})));
    EXPECT_TRUE(collection["filesets"].empty());
    EXPECT_TRUE(collection["move"].is_null());
}

// The passes go in the order the server needs: the custom fields before the smart groups that
// name them, the smart groups, then the queries and the dashboards that point at them.
// The packs read before the run (the window reads them for its questions) are the run's only
// reading of them: its check against the earlier run and its record take their hashes as handed.
// A hash made up here shows which: the run does not read the pack again to find the true one.
TEST_F(RunRecordTest, StagedPacksHanded_SecondCopiesCheckAndRecordTakeTheirHashes)
{
    // The first run has to complete and keep its files, since its record is what the check for
    // second copies compares the staged packs with. It passes the check itself because no earlier
    // record exists yet.
    engine::RunOptions refusing = options(false, true);
    refusing.refuse_second_copies = true;
    ASSERT_EQ(run_with(refusing).record.end_result(), engine::run_end::completed);
    const engine::StagedPacks read = engine::read_staged_packs(engine::workspace().downloads);
    ASSERT_EQ(read.size(), 1u);

    struct Case {
        const char* name;
        std::string handed_hash;
        std::string_view end;
    };
    // The downloads folder does not change between the cases; the handed hash is the only
    // difference. With the true one the run sees the packs of the completed run and refuses, with
    // 64 times "f" it takes them for new ones and uploads.
    const Case cases[] = {
        {"the true hash: the same packs as the completed run, refused", read[0].sha256,
         engine::run_end::second_copies_refused},
        {"another hash: other packs, uploaded", std::string(64, 'f'), engine::run_end::completed},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        sink.lines.clear();
        engine::RunOptions handed = refusing;
        handed.staged_packs = read;
        handed.staged_packs->at(0).sha256 = test.handed_hash;

        const engine::RunOutcome outcome = run_with(handed);

        EXPECT_EQ(outcome.record.end_result(), test.end);
        const Json& packs = outcome.record.json()["packs"];
        // A refused run is checked by its end alone. For the completed one, the made-up hash must
        // stand in the record beside the true size, which could not be so if the run had hashed
        // the file itself.
        if (test.end == engine::run_end::completed) {
            ASSERT_EQ(packs.size(), 1u);
            EXPECT_EQ(packs[0]["sha256"], test.handed_hash);
            EXPECT_EQ(packs[0]["size"], read[0].size);
        }
    }
}

TEST_F(RunRecordTest, CompletedRun_PassesGoInTheirOrder)
{
    run_with(options(false, false));

    // The same line "\nSmart Group:" comes twice, once for the rewrite of the field names and once
    // for the creation, with the save of the custom-field list between them. The query is posted
    // below the dashboard's heading, after the query group. Other events may lie between those
    // named here.
    const std::vector<std::string> in_order{
        "log \nCustom Fields",
        "log \nSmart Group:", // the rewrite
        "POST " + custom_fields_url, // the save of the custom-field list
        "log \nSmart Group:", // the creation
        "POST " + smart_group_url,
        "log \nInventory Queries:",
        "POST " + query_group_url,
        "log \nDashboard:",
        "POST " + query_url,
        "log \nUpdating Model",
    };
    auto at = timeline.events.begin();
    for (const std::string& event : in_order) {
        at = std::find(at, timeline.events.end(), event);
        ASSERT_NE(at, timeline.events.end()) << "missing or out of order: " << event;
        // Steps past the match, so that the second "\nSmart Group:" has to be a later event and
        // cannot be the first one found again.
        ++at;
    }
}

// What a view of the run's progress is told: every step in turn, each collection of a pass with
// its number, what is being sent, and at the end how the run ended.
class RecordedProgress : public engine::RunProgress {
public:
    void moved(const engine::RunPosition& position) override
    {
        // Gives the position's own start as the present time, so the waiting time is zero and no
        // ", waiting 5 s" can get into the text on a slow machine. Each position is kept as the
        // text a view would show.
        positions.push_back(engine::position_text(position, position.since));
    }
    void ended(const std::string& summary) override { endings.push_back(summary); }

    std::vector<std::string> positions;
    std::vector<std::string> endings;
};

TEST_F(RunRecordTest, CompletedRun_ProgressToldStepByStepAndHowItEnded)
{
    RecordedProgress progress;
    engine::RunOptions told = options(false, true);
    // The options hold a plain pointer, so the progress object is declared before the run starts
    // and outlives it.
    told.progress = &progress;
    const engine::RunOutcome outcome = run_with(told);

    const std::vector<std::string> in_order{
        "Checking the administrator account",
        "Checking the API token",
        "Extracting the packs",
        "Checking the packs",
        "Reading the server's lists",
        "Custom fields",
        "Custom fields, collection 1 of 1 (Pack)",
        "Custom fields in smart groups, collection 1 of 1 (Pack)",
        "Custom fields in smart groups, collection 1 of 1 (Pack): saving the custom-field list",
        "Smart groups, collection 1 of 1 (Pack): creating the smart group from SG_group.json",
        "Filesets and profiles",
        "Queries and dashboards, collection 1 of 1 (Pack): creating the query group",
        "Updating the model",
    };
    // Walks through the positions as the timeline tests do: each text is searched for behind the
    // one before, and positions not named here may come between.
    auto at = progress.positions.begin();
    for (const std::string& position : in_order) {
        at = std::find(at, progress.positions.end(), position);
        ASSERT_NE(at, progress.positions.end()) << "missing or out of order: " << position;
        ++at;
    }
    // A pass asks for a collection's folder many times; the collection is told once.
    EXPECT_EQ(std::count(progress.positions.begin(), progress.positions.end(),
                         "Smart groups, collection 1 of 1 (Pack)"),
              1);
    // Four objects are one custom field, one smart group, one query group and one query; the
    // dashboard is a local file and is counted apart from them. The list has one entry, so the end
    // is told once.
    EXPECT_EQ(progress.endings,
              (std::vector<std::string>{"Completed: 4 objects created, 1 dashboard written, log " +
                                        outcome.log_file.string()}));
}

// The step at which the run ended stays the last position, and the end is told even though no pass
// ever began. With options(false, false) there is no log file to name, hence "log not kept".
TEST_F(RunRecordTest, RefusedToken_ProgressEndsWithWhatHappenedAndNothingCreated)
{
    rest.answers_by_url[token_url] = {HttpAttempt::Failure::none, 401, "", ""};
    RecordedProgress progress;
    engine::RunOptions told = options(false, false);
    told.progress = &progress;

    run_with(told);

    EXPECT_EQ(progress.positions.back(), "Checking the API token");
    EXPECT_EQ(progress.endings, (std::vector<std::string>{"Upload refused: nothing created, log not kept"}));
}

// Checks the text at chosen times instead of waiting. The waiting time appears from 5 seconds on:
// 4999 ms still gives the bare text, 5000 ms adds ", waiting 5 s", and 95 seconds stay seconds
// instead of turning into minutes.
TEST(RunPosition, Text_NamesStepPassCollectionWhatIsSentAndALongWait)
{
    engine::RunPosition position;
    position.step = "Filesets and profiles";
    position.collection = "Wifi";
    position.number = 3;
    position.count = 7;
    position.sending = "uploading profile \"Wifi.mobileconfig\"";
    const auto since = position.since;
    struct Case {
        std::chrono::milliseconds later;
        std::string text;
    };
    const std::string at = "Filesets and profiles, collection 3 of 7 (Wifi): uploading profile "
                           "\"Wifi.mobileconfig\"";
    for (const Case& c : {Case{std::chrono::milliseconds(0), at}, Case{std::chrono::milliseconds(4999), at},
                          Case{std::chrono::seconds(5), at + ", waiting 5 s"},
                          Case{std::chrono::seconds(95), at + ", waiting 95 s"}})
        EXPECT_EQ(engine::position_text(position, since + c.later), c.text) << c.later.count();

    // A position with nothing but a step: the collection, its numbers and what is being sent are
    // left out together with their punctuation.
    engine::RunPosition step;
    step.step = "Checking the API token";
    EXPECT_EQ(engine::position_text(step, step.since), "Checking the API token");
}

#ifdef __unix__
// A limit on the size of any file the test process writes, as a full disk would set one: past
// it a write fails with EFBIG (SIGXFSZ is ignored meanwhile). Lifted again at the end.
class FileSizeLimit {
public:
    // The signal is set aside first because its default action ends the process at the first write
    // past the limit; ignored, the write returns an error that the code under test can handle. The
    // limit in force is kept so that it can be put back.
    FileSizeLimit() : kept_signal_(std::signal(SIGXFSZ, SIG_IGN)) { getrlimit(RLIMIT_FSIZE, &kept_); }
    ~FileSizeLimit()
    {
        // The limit goes back before the signal handler, so there is no moment in which the small
        // limit is in force and the signal would end the process.
        setrlimit(RLIMIT_FSIZE, &kept_);
        std::signal(SIGXFSZ, kept_signal_);
    }
    // A copy would put the limit and the handler back a second time, at a moment when another
    // limit may be in force.
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

    bool set(std::uintmax_t bytes) const
    {
        // Lowers the soft limit and passes the hard one on unchanged. A process without special
        // rights cannot raise its hard limit again, so lowering that too would make lift() fail.
        const rlimit limit{static_cast<rlim_t>(bytes), kept_.rlim_max};
        return setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    // Called right after the run and before the checks, whose own output may go to a file and
    // would otherwise hit the limit. The destructor does the same once more, which does no harm
    // and covers a test that ends early.
    void lift() const { setrlimit(RLIMIT_FSIZE, &kept_); }

private:
    rlimit kept_{};
    void (*kept_signal_)(int);
};

// The first file ending in ".journal", or an empty path when there is none. The tests that call it
// have one run in the folder, so there is no choice to make.
fs::path only_journal(const fs::path& logs)
{
    for (const auto& entry : fs::directory_iterator(logs))
        if (entry.path().extension() == ".journal")
            return entry.path();
    return {};
}
#endif

// The journal's file may grow no more once the first write went out (a full disk, here a limit
// on the size of a file): its answer cannot be journaled, so the run stops before its next
// request, its stop line naming the journal and the reason, and the journal left holds every
// write that was sent.
TEST_F(RunRecordTest, JournalCannotTakeAWritesAnswer_RunStopsBeforeTheNextRequest)
{
#ifdef __unix__
    const fs::path logs = engine::workspace().logs;
    const FileSizeLimit limit;
    fs::path journal_file;
    std::size_t requests_at_limit = 0;
    // Takes a copy of the fixture's callback before replacing it and calls it first, so the
    // timeline goes on recording requests and the check on the last event still means something.
    rest.on_request = [&, previous = rest.on_request](const url_requests::HttpRequest& request) {
        previous(request);
        // Acts once, on the first request that is not a GET, which is the save of the custom-field
        // list. The count of requests doubles as the mark that the limit is set, as it cannot be 0
        // by then.
        if (request.method == "GET" || requests_at_limit != 0)
            return;
        journal_file = only_journal(logs);
        // The journal's present size becomes the limit for files. What it holds, including the
        // note that this write is being sent, stays; the next line, the answer, no longer fits. A
        // failed ASSERT in here leaves the callback and not the test, and the check for a count of
        // 0 after the run then catches it.
        ASSERT_TRUE(limit.set(fs::file_size(journal_file)));
        requests_at_limit = rest.requests.size();
    };
    const engine::RunOutcome outcome = run_with(options(false, true));
    limit.lift();

    ASSERT_NE(requests_at_limit, 0u) << "no write was sent";
    // The fake has already listed a request when it calls back, so the count taken there includes
    // the write itself. The same count at the end means that nothing was sent after it.
    EXPECT_EQ(rest.requests.size(), requests_at_limit) << "a request went out after the journal failed: "
                                                       << rest.requests.back().url;
    EXPECT_NE(timeline.events.back(), "admin update model");
    const auto stop = std::find_if(sink.lines.begin(), sink.lines.end(), [](const std::string& line) {
        return line.find("  The run stopped during ") != std::string::npos;
    });
    ASSERT_NE(stop, sink.lines.end());
    // "File too large" is the system's text for EFBIG. The middle of the line is checked, while
    // what it says after the semicolon about the objects on the server is left open here.
    EXPECT_NE(stop->find("Cannot write the journal " + journal_file.string() + ": File too large.  The run stopped "
                         "during the smart-group rewrite and custom-field save;"),
              std::string::npos)
        << *stop;
    EXPECT_EQ(outcome.record.end_result(), "stopped");
    EXPECT_EQ(outcome.record.ending()["reason"], "Cannot write the journal " + journal_file.string() + ": File too large.");
    // The record did not fit either: the journal is left, ending with its last whole line, the
    // write sent without an answer.
    ASSERT_TRUE(fs::exists(journal_file));
    const std::string text = test_support::read_file(journal_file);
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n');
    const engine::JournalRead read = engine::read_journal(journal_file);
    ASSERT_TRUE(read.record) << read.problem;
    // Sent but not answered is the state in which a later reader cannot tell whether the server
    // carried out the save. The journal must show exactly that, though the run itself did receive
    // an answer.
    const Json& saves = (*read.record)["collections"][0]["custom_field_saves"];
    ASSERT_EQ(saves.size(), 1u);
    EXPECT_EQ(saves[0]["sent"], true);
    EXPECT_EQ(saves[0]["answered"], false);
#else
    GTEST_SKIP() << "no limit on a file's size on this system";
#endif
}

// A journal that cannot take even its first line (the record as the run begins): the run reads
// the server's lists, then stops as its first pass begins, before any write, saying why.
TEST_F(RunRecordTest, JournalCannotTakeItsFirstLine_RunStopsBeforeItsFirstWrite)
{
#ifdef __unix__
    const FileSizeLimit limit;
    // Room for the extracted pack files, not for the record as it begins.
    ASSERT_TRUE(limit.set(200));
    const engine::RunOutcome outcome = run_with(options(false, true));
    limit.lift();

    for (const auto& request : rest.requests)
        EXPECT_EQ(request.method, "GET") << request.url;
    EXPECT_NE(timeline.events.back(), "admin update model");
    const fs::path journal_file = only_journal(engine::workspace().logs);
    // The file is there although its first line did not fit: it was created and stayed empty.
    // Reading it gives a problem text of its own below, which says that nothing was sent and a
    // resume has nothing to go on.
    ASSERT_FALSE(journal_file.empty());
    const auto stop = std::find_if(sink.lines.begin(), sink.lines.end(), [](const std::string& line) {
        return line.find("  The run stopped during ") != std::string::npos;
    });
    ASSERT_NE(stop, sink.lines.end());
    // Here the whole stop line is fixed. Compared with the test before, the step is the
    // custom-field pass, the first one, and the line can promise that nothing was created because
    // no write had gone out.
    EXPECT_EQ(*stop, "\nCannot write the journal " + journal_file.string() +
                         ": File too large.  The run stopped during the custom-field pass; nothing was created on "
                         "the server.");
    EXPECT_EQ(outcome.record.end_result(), "stopped");
    EXPECT_EQ(engine::read_journal(journal_file).problem,
              "is empty: its run ended before it recorded anything, so it sent nothing either; upload without "
              "resuming");
#else
    GTEST_SKIP() << "no limit on a file's size on this system";
#endif
}

// The record's place in cache/logs taken by a folder while the run goes on: the record cannot be
// written there, the log says so under that name, and the summary names only a file that exists.
TEST_F(RunRecordTest, RecordCannotBeKept_SummaryNamesOnlyARecordThatWasWritten)
{
    const fs::path report_file = workspace_folders.base() / "asked-for.json";
    struct Case {
        std::string title;
        std::optional<fs::path> report_file;
        std::string record_line;
    };
    // The first case has no other place for the record, so the summary must say "not kept"; in the
    // second the record was also asked for at a path outside the logs folder, and the summary
    // names that copy.
    const std::vector<Case> cases{
        {"no other record", std::nullopt, "    Record of this run: not kept"},
        {"record also asked for elsewhere", report_file, "    Record of this run: " + report_file.string()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        SetUp();
        const fs::path logs = engine::workspace().logs;
        fs::path blocked;
        // The run picks the name of its files itself, so the test learns it from the log that
        // appears in the folder, swaps the extension for ".json" and makes a folder of that name.
        // Opening the record for writing then fails. Until a log is found, blocked stays empty and
        // the next request tries again; the ASSERT after the run makes sure that it worked.
        rest.on_request = [&](const url_requests::HttpRequest&) {
            if (!blocked.empty())
                return;
            // This run's log: the one without a record beside it yet.
            for (const auto& entry : fs::directory_iterator(logs))
                if (entry.path().extension() == ".log" && !fs::exists(fs::path(entry.path()).replace_extension(".json")))
                    blocked = fs::path(entry.path()).replace_extension(".json");
            std::error_code ignored;
            fs::create_directory(blocked, ignored);
        };
        const engine::RunOutcome outcome = run_with(options(false, true, c.report_file));

        ASSERT_FALSE(blocked.empty());
        // Losing the record does not turn a finished upload into a failure: the end stays
        // "completed" and the trouble is a line in the log.
        EXPECT_EQ(outcome.record.end_result(), "completed");
        EXPECT_EQ(summary.back(), c.record_line);
        const auto problem = std::find_if(sink.lines.begin(), sink.lines.end(), [](const std::string& line) {
            return line.starts_with("\nThe record of this run could not be kept: ");
        });
        EXPECT_NE(problem, sink.lines.end());
        for (const auto& line : sink.lines)
            EXPECT_FALSE(line.starts_with("\nThe log of this run could not be kept")) << line;
        // The file asked for exists exactly when the case asked for it, so the failed record does
        // not take the other copy down with it. It is removed afterwards so that its presence says
        // something about one case alone.
        EXPECT_EQ(fs::exists(report_file), c.report_file.has_value());
        fs::remove(report_file);
    }
}

// cache/logs cannot be made: neither file of the run is kept, and the log says both.
TEST_F(RunRecordTest, RunFilesCannotBeClaimed_LogNamesBothAndSummaryNamesNoRecord)
{
    const fs::path logs = engine::workspace().logs;
    fs::remove_all(logs);
    // A plain file under the folder's name makes creating the folder fail, whatever rights the
    // test runs with; taking away write permission would not stop an administrator.
    test_support::write_file(logs, "a file where the folder belongs");

    const engine::RunOutcome outcome = run_with(options(false, true));

    EXPECT_EQ(outcome.record.end_result(), "completed");
    EXPECT_EQ(summary.back(), "    Record of this run: not kept");
    ASSERT_FALSE(sink.lines.empty());
    // One line for both files, as the common cause is the folder. It is the last line because
    // there is no log to name, and log_file is empty for the same reason.
    EXPECT_TRUE(sink.lines.back().starts_with("\nThe log and the record of this run could not be kept: Cannot create "
                                              "the folder " + logs.string()))
        << sink.lines.back();
    EXPECT_TRUE(outcome.log_file.empty());
    fs::remove(logs);
}

TEST_F(RunRecordTest, StoppedRun_RecordNamesTheStepAndWhatWasCreatedBefore)
{
    // The server says 201 but gives no id for the query. By then the smart group (201) and the
    // query group (301) exist and must be in the record with their ids. The query counts as sent
    // but not answered, for an answer without an id cannot be used, and no dashboard is written
    // that would need it.
    rest.answers_by_url[query_url] = {HttpAttempt::Failure::none, 201, R"({"name": "One"})", ""};

    const engine::RunOutcome outcome = run_with(options(false, false));

    EXPECT_FALSE(outcome.record.completed());
    const Json& end = outcome.record.json()["end"];
    EXPECT_EQ(end["result"], "stopped");
    EXPECT_EQ(end["step"], "the inventory query and dashboard pass");
    EXPECT_EQ(end["collection"], "Pack");
    EXPECT_NE(end["reason"].get<std::string>().find("\"id\""), std::string::npos) << end;
    const Json& collection = only_collection(outcome.record);
    EXPECT_EQ(collection["smart_groups"][0]["id"], 201);
    EXPECT_EQ(collection["query_group"]["id"], 301);
    EXPECT_EQ(collection["queries"][0]["sent"], true);
    EXPECT_EQ(collection["queries"][0]["answered"], false);
    EXPECT_TRUE(collection["dashboards"].empty());
    EXPECT_EQ(outcome.record.json()["model_update"]["sent"], false);
}

TEST_F(RunRecordTest, RefusedToken_RecordSaysSoAndHoldsNoSecret)
{
    rest.answers_by_url[token_url] = {HttpAttempt::Failure::none, 401, "{}", ""};
    // The files are kept although the run is refused at the token, so a refusal leaves a log that
    // can be looked up. The record must name that log without holding the token that was refused.
    const engine::RunOutcome outcome = run_with(options(false, true));
    EXPECT_EQ(outcome.result, std::optional<std::string>("Error"));
    EXPECT_EQ(outcome.record.json()["end"]["result"], "credentials refused");
    EXPECT_EQ(outcome.record.text().find("secret"), std::string::npos);
    EXPECT_TRUE(fs::exists(outcome.record.json()["log_file"].get<std::string>()));
}

// Only an account the server refused reads as one: a server this computer cannot reach, and an
// Admin tool that could not start or was ended from outside, each say so, with what the tool
// printed last, in the log, in the record's end and in the run's last words.
struct AccountCheckFailure {
    std::string title;
    // started, abnormal_end and exit_code together describe how the tool ended: not started at
    // all, ended by a signal, or ended by itself with a status. In the first two cases the status
    // is -1 and says nothing about the account.
    bool started;
    std::string abnormal_end;
    int exit_code;
    std::string output;
    std::optional<HttpAttempt> connect_answer; // nothing: the connection is made
    std::vector<std::string> requests_sent;
    std::vector<std::string> lines_after_server_name;
    std::string end;
    std::string ending_starts;
};

TEST_F(RunRecordTest, AccountCheckFails_SaysWhichFailureBeforeNamingTheAccount)
{
    const std::string connect_url = "https://srv.example:443/";
    const std::string refused = "Incorrect credentials supplied.  Please correct and re-trigger upload";
    // Asked of the same function that gives the run its path, so the expected messages follow
    // whatever path the fixture set.
    const std::string tool = zenthora_admin::admin_found().second;
    // A second CONNECT is made when the tool ended by itself with a status other than 0, and its
    // outcome decides between a refused account and an unreachable server. A tool that did not
    // start or was killed gives its own reason, and no further connection is tried. The printed
    // lines are shown with the password masked as "********" and control characters as visible
    // text, such as \x1b.
    const std::vector<AccountCheckFailure> cases{
        {"account refused", true, "", 1,
         "Zenthora Admin 9.1\nSign-in failed for admin with password \"secret password\"\n",
         std::nullopt, {"CONNECT " + connect_url},
         {"The Zenthora Admin tool ended with status 1: the server did not accept the Zenthora Administrator "
          "account.",
          "The last lines it printed:", "    Zenthora Admin 9.1",
          "    Sign-in failed for admin with password \"********\"", refused},
         "credentials refused", "The server refused the Zenthora Administrator name or password"},
        {"server unreachable", true, "", 3, "Cannot reach srv.example: connection refused\n",
         HttpAttempt{HttpAttempt::Failure::connection, 0, "", "Failed to connect to srv.example port 443"},
         {"CONNECT " + connect_url},
         {"The server srv.example cannot be reached from this computer on port 443 (Failed to connect to "
          "srv.example port 443), so the Zenthora Admin tool could not check the Zenthora Administrator account; "
          "it ended with status 3.",
          "The last line it printed:", "    Cannot reach srv.example: connection refused"},
         "server unreachable", "The server srv.example cannot be reached from this computer on port 443"},
        {"tool not started", false, "", -1, "", std::nullopt, {},
         {"The Zenthora Admin tool at " + tool + " could not be started (Permission denied), so the Zenthora "
          "Administrator account was not checked."},
         "admin tool failed", "The Zenthora Admin tool at " + tool + " could not be started (Permission denied)"},
        {"tool crashed", true, "signal 11 (SIGSEGV)", -1, "checking\n\x1b]0;title\x07\xc2\x9b", std::nullopt, {},
         {"The Zenthora Admin tool at " + tool + " was ended by signal 11 (SIGSEGV) while checking the account, so "
          "the Zenthora Administrator account was not checked.",
          "The last lines it printed:", "    checking", "    \\x1b]0;title\\x07\\u009b"},
         "admin tool failed", "The Zenthora Admin tool at " + tool + " was ended by signal 11 (SIGSEGV)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        sink.lines.clear();
        rest.requests.clear();
        // Removes the connection failure an earlier case may have stored. Without an entry the
        // fake answers 404, which for a mere connection counts as reached. The handshake uses the
        // same URL and thus fails as well in the unreachable case, yet the run goes on to the
        // account check.
        rest.answers_by_url.erase(connect_url);
        if (c.connect_answer)
            rest.answers_by_url[connect_url] = *c.connect_answer;
        admin.started = c.started;
        admin.start_problem = "Permission denied";
        admin.abnormal_end = c.abnormal_end;
        admin.exit_code = c.exit_code;
        admin.outputs = {c.output};

        const engine::RunOutcome outcome = run_with(options(false, true));

        EXPECT_EQ(outcome.result, std::optional<std::string>("Error"));
        EXPECT_EQ(sent(), after_handshake(c.requests_sent));
        for (const auto& request : rest.requests)
            EXPECT_TRUE(request.headers.empty()) << "the connection check carries no token";
        // At least this many, because the line naming the log follows the ones compared here. The
        // comparison below takes just the lines behind the server name that the case lists.
        ASSERT_GE(sink.lines.size(), c.lines_after_server_name.size() + 1);
        EXPECT_EQ(sink.lines[0], "\nServer Name: srv.example");
        const std::vector<std::string> after(sink.lines.begin() + 1,
                                             sink.lines.begin() + 1 + static_cast<std::ptrdiff_t>(c.lines_after_server_name.size()));
        EXPECT_EQ(after, c.lines_after_server_name);
        // The sentence about incorrect credentials is kept for a real refusal; in the other cases
        // it would send the user to correct an account that was not judged.
        if (c.end != "credentials refused") {
            EXPECT_EQ(std::find(sink.lines.begin(), sink.lines.end(), refused), sink.lines.end());
        }
        const Json& end = outcome.record.json()["end"];
        EXPECT_EQ(end["result"], c.end);
        // The last words are made from the record's end alone, so this also checks that the end
        // holds enough to tell the failures apart later, when the lines are gone.
        const auto ending = engine::run_ending(end, engine::EndAdvice::window);
        ASSERT_TRUE(ending.has_value());
        EXPECT_TRUE(ending->what_happened.starts_with(c.ending_starts)) << ending->what_happened;
    }
}

// The record tells a refused token from a check the server or a proxy could not make.
TEST_F(RunRecordTest, TokenCheckFails_RecordSaysWhichFailureAndStatus)
{
    using Failure = HttpAttempt::Failure;
    struct Case {
        HttpAttempt answer;
        std::string result;
        std::string failure;
        Json status;
    };
    // The status is null where no HTTP answer came, as with a refused connection or a certificate
    // problem. It is not enough to tell the failure: 502 as an answer reads "proxy failure", while
    // 502 from a proxy that refused the tunnel reads "proxy refused". The body does not change the
    // class either, as the 504 with "{}" shows.
    const Case cases[] = {
        {{Failure::none, 401, "{}", ""}, "credentials refused", "token refused", 401},
        {{Failure::none, 403, "{}", ""}, "credentials refused", "token refused", 403},
        {{Failure::none, 400, "{}", ""}, "credentials refused", "token refused", 400},
        {{Failure::none, 500, "{}", ""}, "token not checked", "server failure", 500},
        {{Failure::none, 503, "<html>down</html>", ""}, "token not checked", "server failure", 503},
        {{Failure::none, 502, "<html>bad gateway</html>", ""}, "token not checked", "proxy failure", 502},
        {{Failure::none, 504, "{}", ""}, "token not checked", "proxy failure", 504},
        {{Failure::none, 429, "{}", ""}, "token not checked", "server busy", 429},
        {{Failure::none, 404, "{}", ""}, "token not checked", "unexpected answer", 404},
        {{Failure::connection, 0, "", "Connection refused"}, "token not checked", "unreachable", nullptr},
        {proxy_failure(url_requests::ProxyFailure::Kind::login_required, 407), "token not checked",
         "proxy login required", 407},
        {proxy_failure(url_requests::ProxyFailure::Kind::tunnel_refused, 502), "token not checked", "proxy refused", 502},
        {proxy_failure(url_requests::ProxyFailure::Kind::unresolvable), "token not checked", "proxy unreachable", nullptr},
        {proxy_failure(url_requests::ProxyFailure::Kind::closed), "token not checked", "proxy unreachable", nullptr},
        {redirect(308, "https://other.example/"), "token not checked", "redirected elsewhere", 308},
        {{Failure::untrusted_certificate, 0, "", "self-signed certificate"}, "token not checked",
         "certificate issuer not trusted", nullptr},
        {certificate_failure(CertificateProblem::Kind::other_name, "zt.example.com"), "token not checked",
         "certificate for another name", nullptr},
        {certificate_failure(CertificateProblem::Kind::expired), "token not checked",
         "certificate expired", nullptr},
        {certificate_failure(CertificateProblem::Kind::not_yet_valid),
         "token not checked", "certificate not yet valid", nullptr},
        {certificate_failure(CertificateProblem::Kind::bundle_unreadable), "token not checked",
         "certificate bundle unreadable", nullptr},
    };
    for (const Case& c : cases) {
        // Failure and status together name the case, since several rows share one of the two. No
        // SetUp is needed between them: each row overwrites the answer to the token request, at
        // which the run ends.
        SCOPED_TRACE(c.failure + " " + c.status.dump());
        rest.answers_by_url[token_url] = c.answer;
        const engine::RunOutcome outcome = run_with(options(false, false));
        EXPECT_EQ(outcome.result, std::optional<std::string>("Error"));
        const Json& end = outcome.record.json()["end"];
        EXPECT_EQ(end["result"], c.result);
        EXPECT_EQ(end["failure"], c.failure);
        EXPECT_EQ(end["status"], c.status);
        EXPECT_TRUE(end["reason"].is_string() && !end["reason"].get<std::string>().empty()) << end;
    }
}

// The stop keeps the status its request ended on, and the advice follows it: a resume sends the
// same request, so after a 404 it is not offered.
TEST_F(RunRecordTest, StopOnAStatus_RecordKeepsIt_ResumeAdvisedOnlyWhereItCanHelp)
{
    using Failure = HttpAttempt::Failure;
    struct Case {
        const char* title;
        std::string url;
        HttpAttempt answer;
        Json status;
        bool resume_advised;
    };
    const Case cases[] = {
        {"smart group endpoint missing", smart_group_url, {Failure::none, 404, "{}", ""}, 404, false},
        {"smart group refused", smart_group_url, {Failure::none, 422, "{}", ""}, 422, true},
        {"query endpoint busy", query_group_url, {Failure::none, 503, "{}", ""}, 503, true},
        {"query endpoint unreachable", query_group_url, {Failure::connection, 0, "", "Connection refused"}, nullptr, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        SetUp();
        rest.answers_by_url[c.url] = c.answer;
        const engine::RunOutcome outcome = run_with(options(false, false));
        const Json& end = outcome.record.json()["end"];
        EXPECT_EQ(end["result"], "stopped");
        // value() gives null when the key is absent, so a stop without a status matches whether
        // the record leaves the key out or holds null.
        EXPECT_EQ(end.value("status", Json()), c.status) << end;
        const std::optional<engine::RunEnding> ending = engine::run_ending(end, engine::EndAdvice::console);
        ASSERT_TRUE(ending);
        // Compares two yes-or-no values: whether the advice contains the resume option and whether
        // it should. A 422, a 503 and a lost connection may end differently on a second try, a 404
        // for a missing endpoint is not expected to.
        EXPECT_EQ(ending->what_next.find("--resume last") != std::string::npos, c.resume_advised) << ending->what_next;
    }
}

TEST_F(RunRecordTest, Plan_NamesWhatTheRunWouldCreateAndSendsNoWrite)
{
    // Replaces the fixture's pack with one that also holds a fileset, so the plan has to cover the
    // fileset group, the import, the move and the deployment too. This can be checked in a plan,
    // which does not need the tool to import anything.
    write_pack(engine::workspace().downloads / "pack.zip",
               {{"Pack/a.customfields", R"([{"field_name": "cf_a", "display_name": "A"}])"},
                {"Pack/SG_group.json", R"({"name": "G", "criteria": [{"custom_field": "cf_a"}]})"},
                {"Pack/Scripts.fileset", "fileset"},
                {"Pack/IQ_one.json", R"({"id": 7, "name": "One", "query": "SELECT 1"})"},
                {"Pack/DR_board.json", R"({"panels": [{"targets": [{"target": "7"}]}]})"}});
    // A dashboard from earlier, to show that a plan neither clears the folder nor writes into it.
    // The logs folder is checked in the same spirit: with keep_run_files off, the report goes to
    // the path asked for and nowhere else.
    write_file(engine::workspace().dashboards / "DR_old.json", "{}");
    const fs::path report = workspace_folders.base() / "plan.json";

    const engine::RunOutcome outcome = run_with(options(true, false, report));

    for (const auto& request : rest.requests)
        EXPECT_EQ(request.method, "GET") << request.url;
    EXPECT_EQ(std::count(timeline.events.begin(), timeline.events.end(), "admin import"), 0);
    EXPECT_EQ(std::count(timeline.events.begin(), timeline.events.end(), "admin update model"), 0);
    EXPECT_EQ(sink.lines.back(), "\nPlan only: no write request was sent to the server, no fileset was imported "
                                 "and no model update was started.");
    EXPECT_TRUE(fs::is_empty(engine::workspace().extracted));
    EXPECT_EQ(test_support::read_file(engine::workspace().dashboards / "DR_old.json"), "{}");
    EXPECT_FALSE(fs::exists(engine::workspace().dashboards / "DR_board.json")) << "a plan writes no dashboard";
    EXPECT_FALSE(fs::exists(engine::workspace().logs)) << "a plan is not a run";

    EXPECT_EQ(Json::parse(test_support::read_file(report)), outcome.record.json());
    EXPECT_EQ(outcome.record.json()["kind"], "plan");
    EXPECT_EQ(outcome.record.json()["end"]["result"], "planned");
    const Json& collection = only_collection(outcome.record);
    EXPECT_EQ(collection["custom_fields"][0]["new_field_name"], "cf_a_1");
    EXPECT_EQ(collection["smart_groups"][0]["name"], "G");
    // The payload list from SetUp already holds "Pack", so the group gets the next free name. The
    // deployment and the query group below keep the plain "Pack", as that list does not bind them.
    EXPECT_EQ(collection["fileset_group"]["name"], "Pack 1");
    // "new" stands where a run would have the server's id, which cannot be known before the object
    // exists. The move's parent and the dashboard's query carry the same word, so the plan still
    // shows what would point to what.
    EXPECT_EQ(collection["filesets"][0], (Json{{"file", "Scripts.fileset"}, {"id", "new"}, {"sent", false},
                                               {"answered", false}}));
    EXPECT_EQ(collection["move"]["parent_id"], "new");
    EXPECT_EQ(collection["deployment"]["name"], "Pack");
    EXPECT_EQ(collection["query_group"]["name"], "Pack");
    EXPECT_EQ(collection["queries"][0]["name"], "One");
    EXPECT_EQ(collection["dashboards"][0]["queries"], (Json::array({{{"file_id", 7}, {"id", "new"}}})));

    // Fifteen lines are taken and the first is left out of the comparison below, which leaves the
    // fourteen of the plan from its heading to the closing sentence. The list is saved with 2
    // fields, the server's cf_a and the planned cf_a_1, whose display name gets the same number:
    // "A 1".
    const std::vector<std::string> shown(sink.lines.end() - 15, sink.lines.end());
    const std::vector<std::string> expected{
        "\nPlan for the server srv.example: a run of the staged packs would create",
        "\nCollection \"Pack\" from pack.zip",
        "    Custom field \"cf_a_1\", display name \"A 1\", from a.customfields (\"cf_a\" is taken)",
        "    Custom-field list saved: 2 fields",
        "    Smart group \"G\" from SG_group.json",
        "    Fileset group \"Pack 1\"",
        "    Fileset Scripts.fileset",
        "    Move of 1 filesets and profiles into the fileset group",
        "    Deployment \"Pack\" of the fileset group",
        "    Query group \"Pack\"",
        "    Inventory query \"One\" from IQ_one.json (ID in the pack: 7)",
        "    Dashboard DR_board.json written to " + engine::workspace().dashboards.string() +
            "/DR_board.json, its queries pointing to:",
        "        ID 7 -> new",
        "\nPlan only: no write request was sent to the server, no fileset was imported and no model update "
        "was started.",
    };
    EXPECT_EQ(std::vector<std::string>(shown.begin() + 1, shown.end()), expected);
}

TEST_F(RunRecordTest, PlanThenRun_EveryPlannedNameCreatedWithAnId)
{
    // Both go over the same pack and the same answers, first as a plan and then for real, so a
    // difference can only come from the two ways of running. The plan must not leave anything
    // behind that changes the names the run picks.
    const engine::RunOutcome plan = run_with(options(true, false));
    rest.requests.clear();
    const engine::RunOutcome done = run_with(options(false, false));

    ASSERT_TRUE(done.record.completed());
    const Json& planned = only_collection(plan.record);
    const Json& created = only_collection(done.record);
    // Custom fields are compared whole, since their entries hold no id. Smart groups and queries
    // are compared by name and file, because the plan cannot know their ids, while in the run each
    // must have a whole number.
    EXPECT_EQ(planned["custom_fields"], created["custom_fields"]);
    for (const char* kind : {"smart_groups", "queries"}) {
        SCOPED_TRACE(kind);
        ASSERT_EQ(planned[kind].size(), created[kind].size());
        for (std::size_t i = 0; i < planned[kind].size(); ++i) {
            EXPECT_EQ(planned[kind][i]["name"], created[kind][i]["name"]);
            EXPECT_EQ(planned[kind][i]["file"], created[kind][i]["file"]);
            EXPECT_TRUE(created[kind][i]["id"].is_number_integer());
        }
    }
    EXPECT_EQ(planned["query_group"]["name"], created["query_group"]["name"]);
}

TEST(PreflightReport, ProblemsByPackAndFile)
{
    // The three forms of a problem: pack and file give "Pack macos_wifi.zip: WiFi.mobileconfig
    // ...", a pack without a file drops the colon, and a file without a pack, such as a template,
    // stands alone with its full path. The order of the problems is kept, between a heading and a
    // closing sentence that are written once.
    const std::vector<engine::PackProblem> problems{
        {"macos_wifi.zip", {"WiFi.mobileconfig", "is not a property list"}},
        {"broken.zip", {"", "is not a readable ZIP archive (Not a zip archive)"}},
        {"", {"/opt/zt/_internal/templates/deployment.json", "is not valid JSON (line 1, column 2)"}},
    };
    const std::vector<std::string> expected{
        "\nThe collection packs were not uploaded because of these problems:",
        "    Pack macos_wifi.zip: WiFi.mobileconfig is not a property list",
        "    Pack broken.zip is not a readable ZIP archive (Not a zip archive)",
        "    /opt/zt/_internal/templates/deployment.json is not valid JSON (line 1, column 2)",
        "Nothing was created on the server.  Please correct the packs and re-trigger upload",
    };
    EXPECT_EQ(engine::preflight_report(problems), expected);
}

} // namespace
