// The plan preview, the run's log and record files and main_app's report and status options,
// against the simulator seeded with names that clash with the sample packs:
//   - a plan of every sample pack sends no write and starts no import or model update, and the
//     run that follows creates every object the plan names, under that name, with an id;
//   - a console run and a window run leave their log and record in cache/logs (the window's
//     run also leaves the picture of the log view's menu in the build folder, e2e-screenshots/);
//   - a run stopped by a failed upload records the step and what it created before it.
#include "support/e2e_fixture.h"
#include "support/full_run_packs.h"

#include "support/test_support.h"

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using e2e::EndToEndTest;
using e2e::Host;

// Pairs of category and pack name. The plan test places all of them; the window test and the
// failed upload test each name a single pack.
const std::vector<std::pair<std::string, std::string>>& sample_packs = e2e::full_run_sample_packs();

// Looked for on standard error, because with --json standard output has to hold the plan alone for
// Json::parse to accept it.
const char* const plan_last_line =
    "Plan only: no write request was sent to the server, no fileset was imported and no model update was started.";

// The kinds of object a run creates under a name or from a file, and the member naming each.
const std::vector<std::pair<std::string, std::string>> named_kinds{
    {"smart_groups", "name"}, {"fileset_group", "name"}, {"filesets", "file"},    {"profiles", "file"},
    {"deployment", "name"},   {"query_group", "name"},   {"queries", "name"},
};

// Brings the three shapes a kind can have in a record to one list: null gives no entries, a single
// object such as a fileset group gives one, and an array gives its elements. The plan and the run
// can then be compared by index whatever the kind.
std::vector<Json> entries(const Json& collection, const std::string& kind)
{
    // The key must be there, even if its value is null: operator[] on a const object cannot add a
    // missing one, and asking for it is undefined.
    const Json& member = collection[kind];
    if (member.is_null())
        return {};
    if (member.is_object())
        return {member};
    return member.get<std::vector<Json>>();
}

// An id the server or the Admin tool gave: a number, or a fileset's text identifier.
bool is_server_id(const Json& id)
{
    // 7 and a non-empty text pass; null, an empty text and "new" do not. Callers hand over null
    // when an entry has no id, so a missing id fails like a wrong one.
    return id.is_number_integer() || (id.is_string() && !id.get<std::string>().empty() && id != "new");
}

// The error_code form of the iterator yields no entries when the folder does not exist, so a run
// that never made its logs folder gives an empty list, not an exception. The order of the result
// is unspecified; callers check the count before they take the first file.
std::vector<fs::path> files_in(const fs::path& folder, const std::string& extension)
{
    std::vector<fs::path> files;
    std::error_code missing;
    for (const auto& entry : fs::directory_iterator(folder, missing))
        if (entry.path().extension() == extension)
            files.push_back(entry.path());
    return files;
}


// The tests that need a server call start(), then place their packs, then run the program. Those
// about the command line alone install the program without a simulator.
class PlanAndReport : public EndToEndTest {
protected:
    // Starts the simulator with the clashing names as its seed, then installs the program. The
    // faults are rules for requests that are to fail; without an argument there are none.
    void start(const Json& faults = Json::array())
    {
        e2e::SimulatorSetup setup;
        setup.seed = e2e::read_json(e2e::samples_folder() / "seed" / "clashes.json");
        // The doubled braces make an object with the one member "rules", which holds the array.
        setup.faults = Json{{"rules", faults}};
        start_simulator(setup);
        install_program(Host::macos);
    }

    // Answers the program's questions on standard input, one per line and in this order: server,
    // token, admin user, admin password. The simulator has to be running, as the account comes
    // from it. Tests that need a wrong token build the same four lines themselves.
    e2e::ProgramRun main_app(const std::vector<std::string>& arguments)
    {
        const e2e::Credentials account = credentials();
        const std::string input =
            account.server + "\n" + account.token + "\n" + account.admin_user + "\n" + account.admin_password + "\n";
        return run_program(program_folder() / "main_app", arguments, input);
    }

    fs::path logs_folder() const { return base_folder() / "cache" / "logs"; }

    // Looks for the simulator's token and password as they are written; it would not notice them
    // in an encoded form. The tests apply it to the console output, the log and the record.
    void expect_no_secret(const std::string& text)
    {
        EXPECT_EQ(text.find(simulator().setup().token), std::string::npos);
        EXPECT_EQ(text.find(simulator().setup().admin_password), std::string::npos);
    }
};

TEST_F(PlanAndReport, PlanOfAllSamplePacks_NoWriteAndTheRunCreatesEveryPlannedName)
{
    start();
    for (const auto& [category, pack] : sample_packs)
        place_sample_pack(category, pack);
    // The collections of the plan and of the run are matched by index below, so both runs have to
    // meet the packs in the same order.
    list_directories_in_name_order();
    stage_cached_packs();
    // Taken before the plan. Comparing it afterwards also catches a change that the check of the
    // request methods would miss.
    const Json state_before = simulator().state();

    const e2e::ProgramRun plan_run = main_app({"--plan", "--json", "--strict"});
    ASSERT_TRUE(plan_run.finished);
    ASSERT_EQ(plan_run.exit_code, 0) << plan_run.standard_error;
    EXPECT_NE(plan_run.standard_error.find(plan_last_line), std::string::npos) << plan_run.standard_error;
    const Json plan = Json::parse(plan_run.standard_output);

    // Paths under /_sim/ are how the Admin tool reaches the simulator, and of those only the
    // account check is allowed. For the rest, any method but GET would be a write.
    for (const Json& request : simulator().requests()) {
        const std::string path = request["path"].get<std::string>();
        if (path.starts_with("/_sim/"))
            EXPECT_EQ(path, "/_sim/admin/auth") << "only the account check may start the Admin tool";
        else
            EXPECT_EQ(request["method"], "GET") << path;
    }
    EXPECT_EQ(simulator().state(), state_before);
    EXPECT_TRUE(files_in(logs_folder(), ".log").empty()) << "a plan is not a run";
    EXPECT_EQ(plan["end"]["result"], "planned");
    ASSERT_EQ(plan["collections"].size(), sample_packs.size());

    const fs::path report_file = work_folder() / "report.json";
    // Runs against the state the plan saw, since the plan changed nothing. That is what makes the
    // planned names, with their clashes already resolved, comparable to the created ones.
    const e2e::ProgramRun run = main_app({"--report", report_file.string(), "--strict"});
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exit_code, 0) << run.standard_output;
    expect_no_secret(run.standard_output);
    const Json record = e2e::read_json(report_file);
    ASSERT_EQ(record["end"]["result"], "completed") << record["end"];

    // These size checks are ASSERTs because the loops use one index for both sides; with unequal
    // sizes they would read past the end of the shorter one.
    ASSERT_EQ(record["collections"].size(), plan["collections"].size());
    std::size_t names_checked = 0;
    for (std::size_t c = 0; c < plan["collections"].size(); ++c) {
        const Json& planned = plan["collections"][c];
        const Json& created = record["collections"][c];
        SCOPED_TRACE(planned["name"].get<std::string>());
        EXPECT_EQ(planned["name"], created["name"]);
        EXPECT_EQ(planned["custom_fields"], created["custom_fields"]);
        for (const auto& [kind, key] : named_kinds) {
            const std::vector<Json> plan_entries = entries(planned, kind);
            const std::vector<Json> run_entries = entries(created, kind);
            ASSERT_EQ(plan_entries.size(), run_entries.size()) << kind;
            for (std::size_t i = 0; i < plan_entries.size(); ++i) {
                // Names have to agree exactly. The ids cannot, as the plan has none from the
                // server, so for the run it is only checked that one was given.
                EXPECT_EQ(plan_entries[i][key], run_entries[i][key]) << kind;
                // The deployment's answer is not read (as for every write whose answer the run
                // does not need); that it came back is what the record can say.
                if (kind == "deployment")
                    EXPECT_EQ(run_entries[i]["answered"], true) << run_entries[i];
                else
                    EXPECT_TRUE(is_server_id(run_entries[i].value("id", Json()))) << kind << " " << run_entries[i];
                ++names_checked;
            }
        }
        ASSERT_EQ(planned["dashboards"].size(), created["dashboards"].size());
        for (std::size_t d = 0; d < planned["dashboards"].size(); ++d) {
            // Each pair maps a query's id in the pack's file to the id the server gave it. The
            // file's id is known at planning time and must agree; the server's exists only after
            // the run.
            const Json& pairs = created["dashboards"][d]["queries"];
            ASSERT_EQ(planned["dashboards"][d]["queries"].size(), pairs.size());
            for (std::size_t q = 0; q < pairs.size(); ++q) {
                EXPECT_EQ(planned["dashboards"][d]["queries"][q]["file_id"], pairs[q]["file_id"]);
                EXPECT_TRUE(is_server_id(pairs[q]["id"]));
            }
        }
    }
    // Empty lists on both sides would pass every comparison above; the lower bound makes sure that
    // the loops really compared something.
    EXPECT_GT(names_checked, 30u);

    // The console run's own files: the log holds the lines the user saw, the record is the report.
    const std::vector<fs::path> logs = files_in(logs_folder(), ".log");
    // Exactly one, although the program ran twice: the plan left no log and the run left one.
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_EQ(record["log_file"], logs[0].string());
    // Log and record share a name and differ only in the extension, so the one leads to the other.
    fs::path record_file = logs[0];
    record_file.replace_extension(".json");
    EXPECT_EQ(e2e::read_json(record_file), record);
    const std::vector<std::string> log_lines = test_support::lines_of(test_support::read_file(logs[0]));
    ASSERT_FALSE(log_lines.empty());
    // The completion line, then the run's summary naming this record.
    const auto completion =
        std::find(log_lines.begin(), log_lines.end(), "COMPLETED.  Enjoy your new material once the Update Model has finished");
    ASSERT_NE(completion, log_lines.end());
    // The summary starts two lines after the completion line, so exactly one line stands between
    // them.
    EXPECT_EQ(std::find(completion, log_lines.end(), "Summary of this run:") - completion, 2);
    EXPECT_EQ(log_lines.back(), "    Record of this run: " + record_file.string());
    // Each search starts where the last match ended, so the lines must appear in the log's order,
    // while the console may show more between them. With output "A\nprompt\nB\n" and log lines A
    // and B, A is found at 0 and moves the start to 1, then B is found at 9.
    std::size_t at = 0;
    for (const std::string& line : log_lines) {
        const std::size_t found = run.standard_output.find(line + "\n", at);
        ASSERT_NE(found, std::string::npos) << "not on the console, or out of order: " << line;
        at = found + line.size();
    }
    expect_no_secret(test_support::read_file(logs[0]));
}

TEST_F(PlanAndReport, WindowRun_LeavesLogAndRecordAndNamesTheLogLast)
{
    start();
    place_sample_pack("reports", "Device Health Reports");
    const e2e::Credentials account = credentials();
    const fs::path dump = work_folder() / "window.json";
    const fs::path script = work_folder() / "upload.script";
    // The picture of the log view's menu in docs/ comes from here.
    const fs::path screenshots = fs::path(ZT_BINARY_DIR) / "e2e-screenshots";
    fs::create_directories(screenshots);
    const fs::path menu_picture = screenshots / "log-view-menu.png";
    // A picture left by an earlier test run would satisfy the check below, so it goes first; what
    // exists afterwards was made by this run.
    fs::remove(menu_picture);
    // The stream is a temporary, destroyed at the end of the statement, so the script is flushed
    // and closed before the program reads it. The steps run in order: the fields are filled before
    // the upload, and the dump waits for the log's last line and for the window to be idle.
    std::ofstream(script) << "check Reports Device Health Reports.zip\n"
                          << "fill server " << account.server << "\n"
                          << "fill admin " << account.admin_user << "\n"
                          << "fill password " << account.admin_password << "\n"
                          << "fill token " << account.token << "\n"
                          << "upload\n"
                          << "wait-log Log of this run: \n"
                          << "wait-idle\n"
                          << "dump " << dump.string() << "\n"
                          << "menu-screenshot " << menu_picture.string() << "\n"
                          << "quit\n";
    const e2e::ProgramRun window = run_program(program_folder() / "Zenthora Uploader", {"--script", script.string()});
    ASSERT_TRUE(window.finished) << window.standard_error;
    ASSERT_EQ(window.exit_code, 0) << window.standard_error;

    EXPECT_TRUE(fs::exists(menu_picture));

    const std::vector<fs::path> logs = files_in(logs_folder(), ".log");
    ASSERT_EQ(logs.size(), 1u);
    const std::string log = test_support::read_file(logs[0]);
    const std::string shown = e2e::read_json(dump)["log"].get<std::string>();
    // The view may hold lines from before the run, so the file is compared with its end. Together
    // with the next check this makes the line naming the log the last one in both places.
    EXPECT_TRUE(shown.ends_with(log)) << "the window's lines of the run, all of them:\n" << log;
    EXPECT_TRUE(shown.ends_with("\nLog of this run: " + logs[0].string() + "\n")) << shown;
    EXPECT_NE(log.find("COMPLETED."), std::string::npos);

    fs::path record_file = logs[0];
    record_file.replace_extension(".json");
    const Json record = e2e::read_json(record_file);
    expect_no_secret(record.dump());
    EXPECT_EQ(record["end"]["result"], "completed");
    EXPECT_EQ(record["server"], account.server);
    EXPECT_EQ(record["host"], "macos");
    EXPECT_FALSE(record["program_version"].get<std::string>().empty());
    // The times are compared as text, which puts them in order as long as both are written in the
    // same form with the largest unit first.
    EXPECT_LE(record["started"].get<std::string>(), record["ended"].get<std::string>());
    EXPECT_EQ(record["packs"][0]["file"], "Device Health Reports.zip");
}

TEST_F(PlanAndReport, ProfileUploadFails_RecordNamesTheStepAndWhatWasCreatedBefore)
{
    // Only the profile upload is answered with 500. The steps before it succeed, so the record has
    // something to show from before the stop.
    start(Json::array({{{"method", "POST"}, {"path", "/api/payloads/v1/apple-profiles"}, {"status", 500}}}));
    place_sample_pack("macos", "macOS Security Essentials");
    stage_cached_packs();
    const fs::path report_file = work_folder() / "report.json";

    const e2e::ProgramRun run = main_app({"--report", report_file.string(), "--strict"});
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exit_code, 1) << "--strict: the run did not complete";

    const Json record = e2e::read_json(report_file);
    const Json& end = record["end"];
    EXPECT_EQ(end["result"], "stopped");
    EXPECT_EQ(end["step"], "the fileset, profile and deployment pass");
    EXPECT_EQ(end["collection"], "macOS Security Essentials");
    // Only part of the reason is compared, so the rest of its wording can change without breaking
    // the test.
    EXPECT_NE(end["reason"].get<std::string>().find("uploading profile"), std::string::npos) << end;

    const Json& collection = record["collections"][0];
    ASSERT_FALSE(collection["smart_groups"].empty());
    for (const Json& group : collection["smart_groups"])
        EXPECT_TRUE(is_server_id(group["id"])) << group;
    // The filesets and their group are handled before the profile that fails, so they already have
    // their ids.
    ASSERT_EQ(collection["filesets"].size(), 2u);
    for (const Json& fileset : collection["filesets"])
        EXPECT_TRUE(is_server_id(fileset["id"])) << fileset;
    EXPECT_TRUE(is_server_id(collection["fileset_group"]["id"]));
    // The failed upload is recorded too: sent, but not counted as answered, although the server
    // did reply with an error. Only the one profile that was tried appears.
    ASSERT_EQ(collection["profiles"].size(), 1u);
    EXPECT_EQ(collection["profiles"][0]["sent"], true);
    EXPECT_EQ(collection["profiles"][0]["answered"], false);
    // Nothing after the failed step took place: the move is null and the model update was not
    // sent.
    EXPECT_TRUE(collection["move"].is_null());
    EXPECT_EQ(record["model_update"]["sent"], false);
}

TEST_F(PlanAndReport, RefusedToken_StrictExitsOneWithoutItZero)
{
    start();
    // A copy, so the simulator keeps its own token and refuses this one.
    e2e::Credentials wrong = credentials();
    wrong.token = "not-the-token";
    const std::string input = wrong.server + "\n" + wrong.token + "\n" + wrong.admin_user + "\n" +
                              wrong.admin_password + "\n";
    const e2e::ProgramRun strict = run_program(program_folder() / "main_app", {"--strict"}, input);
    const e2e::ProgramRun lenient = run_program(program_folder() / "main_app", {}, input);
    EXPECT_EQ(strict.exit_code, 1);
    EXPECT_EQ(lenient.exit_code, 0);
    // Two runs, two records: a refused token still leaves one, and the second must not overwrite
    // the first.
    EXPECT_EQ(files_in(logs_folder(), ".json").size(), 2u) << "every run leaves its record";
}

// What is not a regular file is never replaced by the report: refused before the run starts,
// and left as it was.
TEST_F(PlanAndReport, ReportOnOddFile_RefusedWithStatusTwoBeforeTheRun)
{
    // No simulator is started, as the program has to refuse the report path before it asks for an
    // account; the empty standard input fits that.
    install_program(Host::macos);
    for (const auto& odd : test_support::odd_file_cases()) {
        SCOPED_TRACE(odd.name);
        const fs::path report = work_folder() / (std::string("report-") + odd.name);
        test_support::make_odd_file(report, odd.kind);
        // symlink_status looks at the entry itself, not at what a link points to, so a link that
        // was replaced or followed would show up in the comparison afterwards.
        const fs::file_type before = fs::symlink_status(report).type();
        const e2e::ProgramRun run = run_program(program_folder() / "main_app", {"--report", report.string()}, "");
        EXPECT_EQ(run.exit_code, 2);
        EXPECT_NE(run.standard_error.find(report.string()), std::string::npos) << run.standard_error;
        EXPECT_NE(run.standard_error.find("it is not replaced"), std::string::npos) << run.standard_error;
        EXPECT_EQ(run.standard_output, "") << "the run started";
        EXPECT_EQ(fs::symlink_status(report).type(), before);
    }
    // The logs folder may not exist at all here, which is just as good as one without a record.
    EXPECT_TRUE(!fs::exists(logs_folder()) || files_in(logs_folder(), ".json").empty()) << "a run left its record";
}

// A link to a file is written through: the record lands in the file, and the link stays.
TEST_F(PlanAndReport, ReportOnLinkToFile_WrittenThroughToItsTarget)
{
    start();
    const fs::path target = work_folder() / "kept-record.json";
    test_support::write_file(target, "old");
    const fs::path link = work_folder() / "report.json";
    fs::create_symlink(target, link);
    e2e::Credentials wrong = credentials();
    // A refused token is the shortest way to a finished run with a record: no pack is needed, and
    // without --strict the exit code stays 0.
    wrong.token = "not-the-token";
    const std::string input = wrong.server + "\n" + wrong.token + "\n" + wrong.admin_user + "\n" +
                              wrong.admin_password + "\n";
    const e2e::ProgramRun run = run_program(program_folder() / "main_app", {"--report", link.string()}, input);
    EXPECT_EQ(run.exit_code, 0) << run.standard_error;
    // Writing a new file and renaming it over the path would have turned the link into a regular
    // file. The check below reads the target by its own path, so the record has to have replaced
    // "old" there.
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(e2e::read_json(target)["end"]["result"], "credentials refused");
}

TEST_F(PlanAndReport, Help_DocumentsTheOptions)
{
    install_program(Host::macos);
    const e2e::ProgramRun help = run_program(program_folder() / "main_app", {"--help"});
    EXPECT_EQ(help.exit_code, 0);
    for (const char* option : {"--plan", "--json", "--report FILE", "--strict", "cache/logs"})
        EXPECT_NE(help.standard_output.find(option), std::string::npos) << option;
    // --json is only accepted beside an option that produces JSON, as --plan does in the test
    // above; alone it is a usage error.
    const e2e::ProgramRun json_alone = run_program(program_folder() / "main_app", {"--json"});
    EXPECT_EQ(json_alone.exit_code, 2);
}

} // namespace
