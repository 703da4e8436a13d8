// CTest labels: plist (it reads or writes property lists, so it also runs against libplist 2.7)
// Resuming a stopped run with main_app --resume, against the simulator seeded with names that
// clash with the sample packs. For a stop in each pass, four packs are uploaded three times on
// the same seed: once without a fault (the reference), once stopped by the fault script, and
// once more resuming the stopped run on the server it left. The resumed server must hold what
// the reference holds (names, parents, group members, the dashboards' query references), and
// nothing the stopped run created may be created again. Also: the refusals (another server, a
// changed pack, a run that completed), each before any request, and the plan of a resume; a new
// run over a stopped run's packs, which is warned and told what it creates again; and "last"
// after a time-zone change, which is the run that started last, whatever its name.
// ZT_E2E_SHOW_OUTPUT=1 prints each resumed run's output.
#include "support/e2e_fixture.h"
#include "support/server_objects.h"

#include "support/test_support.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <sys/mount.h>

namespace fs = std::filesystem;

namespace {

using e2e::comparable_state;
using e2e::completion_line;
using e2e::EndToEndTest;
using e2e::Host;

// Name order: Android, Apple TV, Windows, macOS. Between them they have every kind of object.
const std::vector<std::pair<std::string, std::string>> four_packs{
    {"android", "Android Fleet Inventory"},
    {"tvos", "Apple TV Conference Rooms"},
    {"windows", "Windows Endpoint Baseline"},
    {"macos", "macOS Security Essentials"},
};


// Every number in a dashboard that is a query's id, replaced by that query's name.
void name_queries(Json& value, const std::map<long long, std::string>& query_names)
{
    if (value.is_number_integer()) {
        const auto found = query_names.find(value.get<long long>());
        if (found != query_names.end())
            value = "query " + found->second;
    } else if (value.is_structured()) {
        for (Json& item : value)
            name_queries(item, query_names);
    }
}

std::map<std::string, Json> comparable_dashboards(const fs::path& folder, const Json& state)
{
    std::map<long long, std::string> query_names;
    for (const Json& query : state["queries"])
        query_names[query["id"].get<long long>()] = query["name"].get<std::string>();
    std::map<std::string, Json> dashboards;
    for (const auto& entry : fs::directory_iterator(folder)) {
        Json dashboard = e2e::read_json(entry.path());
        name_queries(dashboard, query_names);
        dashboards[entry.path().filename().string()] = std::move(dashboard);
    }
    return dashboards;
}

// What a write request created, named by its endpoint and what it carried: its JSON body's
// "name", a profile's file name, an import's whole request. Only requests the server took: an
// import whose Admin output a fault replaced imported nothing.
std::multiset<std::string> creations(const std::vector<Json>& requests)
{
    const std::set<std::string> creating{"/api/devices/v1/smart-groups", "/api/payloads/v1/apple-profiles",
                                         "/api/deployments/v1/deployments", "/inv/api/v1/query_group/",
                                         "/inv/api/v1/query/", "/_sim/admin/import"};
    std::multiset<std::string> made;
    for (const Json& request : requests) {
        const std::string path = request["path"].get<std::string>();
        // A dropped connection has no status.
        const int status = request["status"].is_number() ? request["status"].get<int>() : 0;
        if (request["method"] != "POST" || !creating.count(path) || status < 200 || status > 299 ||
            request.value("fault", Json()) == "admin output")
            continue;
        if (path == "/api/payloads/v1/apple-profiles")
            made.insert(path + " " + request["headers"].value("Content-Disposition", std::string()));
        else if (path == "/_sim/admin/import")
            made.insert(path + " " + request.value("body", Json()).dump());
        else
            made.insert(path + " " + Json::parse(request["body"].get<std::string>()).value("name", std::string()));
    }
    return made;
}

struct ResumeCase {
    const char* name;
    Json faults;                        // what stops the second run
    std::string stopped_during;         // the step its last line names
    std::vector<std::string> resumed_says; // texts of the resumed run's output, in this order
    std::vector<std::string> never_says = {"may now exist twice"};
};

void PrintTo(const ResumeCase& resume_case, std::ostream* out)
{
    *out << resume_case.name;
}

// The server refuses the request after letting `skip` of its kind through; the client tries
// every request five times.
Json refused(const std::string& path, int skip)
{
    return Json{{"method", "POST"}, {"path", path}, {"skip", skip}, {"statuses", Json::array({400, 400, 400, 400, 400})}};
}

class ResumeRun : public EndToEndTest, public ::testing::WithParamInterface<ResumeCase> {
protected:
    void SetUp() override
    {
        EndToEndTest::SetUp();
        install_program(Host::macos);
        for (const auto& [category, pack] : four_packs)
            place_sample_pack(category, pack);
        stage_cached_packs();
        list_directories_in_name_order();
    }

    static Json seed() { return e2e::read_json(e2e::samples_folder() / "seed" / "clashes.json"); }

    e2e::ProgramRun main_app(const std::vector<std::string>& arguments, const std::string& server = "localhost")
    {
        const e2e::Credentials given = credentials();
        const std::string input = server + "\n" + given.token + "\n" + given.admin_user + "\n" +
                                  given.admin_password + "\n";
        e2e::ProgramRun run = run_program(program_folder() / "main_app", arguments, input);
        EXPECT_TRUE(run.finished) << run.standard_output;
        return run;
    }

    // Starts the simulator on a seed with a fault script.
    void serve(const Json& seed, const Json& faults = Json::array())
    {
        e2e::SimulatorSetup setup;
        setup.seed = seed;
        setup.faults = Json{{"rules", faults}};
        start_simulator(setup);
    }

    struct Ended {
        Json state;
        std::vector<Json> requests;
        std::map<std::string, Json> dashboards; // of the reference run
    };

    Ended stop_simulator()
    {
        simulator().stop();
        return {simulator().state(), simulator().requests(), {}};
    }

    fs::path dashboards() const { return base_folder() / "cache" / "dashboards"; }

    // One run without a fault on the seed: what the server and the dashboards should end as.
    Ended reference_run()
    {
        serve(seed());
        const e2e::ProgramRun run = main_app({});
        EXPECT_NE(run.standard_output.find(completion_line), std::string::npos) << run.standard_output;
        EXPECT_TRUE(wait_for_model_updates(1));
        Ended reference = stop_simulator();
        reference.dashboards = comparable_dashboards(dashboards(), reference.state);
        return reference;
    }

    // The stopped server resumed with --resume last: the run completes, and the server and the
    // dashboards end as the reference's did, nothing the stopped run created created again.
    std::string expect_resumed_as(const Ended& reference, const Ended& stopped)
    {
        serve(stopped.state);
        const e2e::ProgramRun resumed_run = main_app({"--resume", "last", "--strict"});
        const std::string output = resumed_run.standard_output;
        if (std::getenv("ZT_E2E_SHOW_OUTPUT"))
            std::cout << output;
        EXPECT_EQ(resumed_run.exit_code, 0) << output << resumed_run.standard_error;
        EXPECT_TRUE(wait_for_model_updates(1)) << output;
        const Ended resumed = stop_simulator();
        EXPECT_NE(output.find(completion_line), std::string::npos) << output;

        EXPECT_EQ(comparable_state(resumed.state).dump(2), comparable_state(reference.state).dump(2));
        EXPECT_EQ(comparable_dashboards(dashboards(), resumed.state), reference.dashboards);

        const std::multiset<std::string> before = creations(stopped.requests);
        const std::multiset<std::string> after = creations(resumed.requests);
        for (const std::string& made : after)
            EXPECT_EQ(before.count(made), 0u) << "created again: " << made;
        std::multiset<std::string> together = before;
        together.insert(after.begin(), after.end());
        EXPECT_EQ(together, creations(reference.requests));
        return output;
    }
};

TEST_P(ResumeRun, StoppedRun_ResumedOnItsServer_EndsAsOneUninterruptedRun)
{
    const ResumeCase& resume_case = GetParam();
    const Ended reference = reference_run();

    serve(seed(), resume_case.faults);
    const e2e::ProgramRun stopped_run = main_app({});
    const std::string& stopped_output = stopped_run.standard_output;
    ASSERT_EQ(stopped_output.find(completion_line), std::string::npos) << stopped_output;
    ASSERT_NE(stopped_output.find("The run stopped during " + resume_case.stopped_during), std::string::npos)
        << stopped_output;
    const Ended stopped = stop_simulator();

    const std::string output = expect_resumed_as(reference, stopped);
    std::size_t from = 0;
    for (const std::string& text : resume_case.resumed_says) {
        const std::size_t at = output.find(text, from);
        EXPECT_NE(at, std::string::npos) << "Missing, or out of order: \"" << text << "\"\nOutput:\n" << output;
        if (at != std::string::npos)
            from = at + text.size();
    }
    for (const std::string& text : resume_case.never_says)
        EXPECT_EQ(output.find(text), std::string::npos) << "Unexpected: \"" << text << "\"\nOutput:\n" << output;
}

INSTANTIATE_TEST_SUITE_P(
    StopInEachPass, ResumeRun,
    ::testing::Values(
        ResumeCase{"CustomFieldSave",
                   Json::array({refused("/api/inv/api/v1/custom_field/", 1)}),
                   "the smart-group rewrite and custom-field save",
                   {"Resuming the run of", "Already created by the run of", "custom field \"cf_play_status\"",
                    "the custom-field list saved", "Smart Group"},
                   // The save taken over is named with its fields, not under a smart group's file
                   // as if it were that group's.
                   {"may now exist twice", ".json\"\n    Already created by the run of"}},
        // Nothing was saved: the names are chosen again, as the stopped run chose them.
        ResumeCase{"FirstCustomFieldSave",
                   Json::array({refused("/api/inv/api/v1/custom_field/", 0)}),
                   "the smart-group rewrite and custom-field save",
                   {"Resuming the run of", "Created new Custom Field: \"cf_filevault_status_1\""}},
        // The server refused the third smart group: it is created without a word of doubt.
        ResumeCase{"SmartGroup",
                   Json::array({refused("/api/devices/v1/smart-groups", 2)}),
                   "the smart-group creation",
                   {"Already created by the run of", "smart group \"Android - managed Play account missing\"",
                    "smart group \"tvOS - Conference room Apple TVs\"", "Created Smart Group \"Windows - BitLocker off\""}},
        // No answer came at all (five attempts, and libcurl's own second try on a kept-alive
        // connection): no list can tell, so the log names the group that may be there twice.
        ResumeCase{"SmartGroupNoAnswer",
                   Json::array({Json{{"method", "POST"}, {"path", "/api/devices/v1/smart-groups"}, {"skip", 2},
                                     {"close_connection", true}, {"times", 6}}}),
                   "the smart-group creation",
                   {"smart group \"tvOS - Conference room Apple TVs\"",
                    "sent the smart group \"Windows - BitLocker off\" from SG_BitLocker Off.json but got no answer",
                    "may now exist twice", "Created Smart Group \"Windows - BitLocker off\""},
                   {}},
        // The Admin tool fails on a group's second fileset: the group and its first fileset
        // are taken over, and the payload list shows the second was not imported.
        ResumeCase{"FilesetImport",
                   Json::array({Json{{"method", "POST"}, {"path", "/_sim/admin/import"}, {"skip", 2},
                                     {"admin_output", "ERROR: the import failed\n"}, {"exit_status", 1}}}),
                   "the fileset, profile and deployment pass",
                   {"Already created by the run of", "fileset group \"Windows Endpoint Baseline 2\"",
                    "fileset \"Defender Scripts.fileset\" with ID", "Fileset: \"Office Telemetry Off.fileset\""}},
        ResumeCase{"ProfileUpload",
                   Json::array({refused("/api/payloads/v1/apple-profiles", 2)}),
                   "the fileset, profile and deployment pass",
                   {"Already created by the run of", "profile \"Conference Room Display.mobileconfig\"",
                    "deployment \"Apple TV Conference Rooms\"", "Already created by the run of",
                    "fileset group \"Windows Endpoint Baseline 2\"", "Already created by the run of",
                    "fileset group \"macOS Security Essentials 1\"", "Profile: "}},
        // The answer of a profile upload is lost and the retry finds it uploaded: the resumed run
        // finds it in the payload list by its file name instead of uploading it a second time.
        ResumeCase{"ProfileUploadAnswerLost",
                   Json::array({Json{{"method", "POST"}, {"path", "/api/payloads/v1/apple-profiles"},
                                     {"cut_body", true}}}),
                   "the fileset, profile and deployment pass",
                   {"Already created by the run of", "profile \"Conference Room Display.mobileconfig\" with ID"}},
        ResumeCase{"Deployment",
                   Json::array({refused("/api/deployments/v1/deployments", 1)}),
                   "the fileset, profile and deployment pass",
                   {"Already created by the run of", "deployment \"Apple TV Conference Rooms\"",
                    "Already created by the run of", "fileset \"Defender Scripts.fileset\"",
                    "the move into the fileset group", "Created Deployment with Fileset Group ID"}},
        ResumeCase{"Query",
                   Json::array({refused("/inv/api/v1/query/", 1)}),
                   "the inventory query and dashboard pass",
                   {"Already created by the run of", "query group \"Android Fleet Inventory\"",
                    "inventory query \"", "Dashboard file created"}}),
    [](const ::testing::TestParamInfo<ResumeCase>& info) { return std::string(info.param.name); });

// The window closed during a run, or the process killed: no record is written, but the journal
// of the run's changes is there, and the resume takes over from it.
class ResumeEndedAtOnce : public ResumeRun {};

TEST_F(ResumeEndedAtOnce, RunKilledDuringAProfileUpload_ResumedFromItsJournal)
{
    const Ended reference = reference_run();

    // The second profile upload hangs until the program is ended.
    serve(seed(), Json::array({Json{{"method", "POST"}, {"path", "/api/payloads/v1/apple-profiles"}, {"skip", 1},
                                    {"stall_seconds", 120}, {"status", 503}}}));
    const e2e::Credentials given = credentials();
    const e2e::ProgramRun killed = run_program(program_folder() / "main_app", {},
                                               "localhost\n" + given.token + "\n" + given.admin_user + "\n" +
                                                   given.admin_password + "\n",
                                               {}, std::chrono::seconds(8));
    ASSERT_FALSE(killed.finished) << killed.standard_output;
    const Ended stopped = stop_simulator();
    ASSERT_EQ(creations(stopped.requests).count("/api/payloads/v1/apple-profiles attachment; "
                                                "filename=\"Conference Room Display.mobileconfig\""),
              1u);

    std::vector<std::string> journals;
    for (const auto& entry : fs::directory_iterator(base_folder() / "cache" / "logs"))
        if (entry.path().extension() == ".journal")
            journals.push_back(entry.path().filename().string());
    ASSERT_EQ(journals.size(), 1u) << "the killed run left no journal";
    // Its log was written as the run went: the lines it showed are there.
    const std::string log = test_support::read_file((base_folder() / "cache" / "logs" / journals[0]).replace_extension(".log"));
    EXPECT_NE(log.find("Created Smart Group"), std::string::npos) << log;
    std::istringstream log_lines(log);
    for (std::string line; std::getline(log_lines, line);)
        EXPECT_NE(killed.standard_output.find(line), std::string::npos) << line;

    const std::string output = expect_resumed_as(reference, stopped);
    EXPECT_NE(output.find("Resuming the run of"), std::string::npos);
    EXPECT_NE(output.find("profile \"Conference Room Display.mobileconfig\" with ID"), std::string::npos) << output;
    // The resumed run kept its record whole, so no journal is left but the killed run's.
    std::size_t left = 0;
    for (const auto& entry : fs::directory_iterator(base_folder() / "cache" / "logs"))
        left += entry.path().extension() == ".journal";
    EXPECT_EQ(left, 1u);
}

// A disk that fills up during a run: the run's logs folder is a small file system of its own,
// mounted in the test's private mount namespace.
class ResumeAfterFullDisk : public ResumeRun {
protected:
    void TearDown() override
    {
        if (mounted_)
            umount2(logs_folder().c_str(), MNT_DETACH);
        ResumeRun::TearDown();
    }

    fs::path logs_folder() const { return base_folder() / "cache" / "logs"; }

    // A file system of `bytes` over the logs folder, or why there is none; or the same made larger.
    std::string mount_logs(std::size_t bytes, bool larger = false)
    {
        fs::create_directories(logs_folder());
        const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
        if (mount("tmpfs", logs_folder().c_str(), "tmpfs", larger ? MS_REMOUNT : 0, options.c_str()) != 0)
            return std::string("tmpfs over the logs folder: ") + std::strerror(errno);
        mounted_ = true;
        return "";
    }

    // Writes the server took or may have taken: every request but a read and the simulator's
    // own (the Admin stand-in's imports are writes).
    static std::size_t writes(const std::vector<Json>& requests)
    {
        std::size_t count = 0;
        for (const Json& request : requests) {
            const std::string path = request["path"].get<std::string>();
            if (request["method"] != "GET" && (!path.starts_with("/_sim/") || path == "/_sim/admin/import"))
                ++count;
        }
        return count;
    }

    // The writes a journal shows as sent, each at the place of its entry.
    static std::size_t sent_in_journal(const std::string& text)
    {
        std::set<std::string> sent;
        std::istringstream lines(text);
        for (std::string line; std::getline(lines, line);) {
            const Json change = Json::parse(line);
            const Json& value = change["value"];
            if (value.is_object() && value.value("sent", false) == true)
                sent.insert(change["at"].get<std::string>());
        }
        return sent.size();
    }

    bool mounted_ = false;
};

TEST_F(ResumeAfterFullDisk, JournalFillsTheDisk_RunStopsBeforeItsNextWrite_ResumeEndsAsOneRun)
{
    const Ended reference = reference_run();
    // The smallest room for the journal and the log in which the run gets past its first write,
    // found by trying: how far a run gets in a given room hangs on how much it logs.
    std::string output;
    Ended stopped;
    for (std::size_t room = 8 * 1024; room <= 64 * 1024; room += 4 * 1024) {
        std::error_code ignored;
        for (const auto& entry : fs::directory_iterator(logs_folder(), ignored))
            fs::remove(entry.path(), ignored);
        if (const std::string problem = mount_logs(room, mounted_); !problem.empty())
            GTEST_SKIP() << "no small file system to fill: " << problem;
        serve(seed());
        output = main_app({}).standard_output;
        stopped = stop_simulator();
        if (writes(stopped.requests) > 0)
            break;
    }
    if (std::getenv("ZT_E2E_SHOW_OUTPUT"))
        std::cout << output;
    ASSERT_EQ(output.find(completion_line), std::string::npos) << "the journal never filled the disk:\n" << output;

    std::vector<fs::path> journals;
    for (const auto& entry : fs::directory_iterator(logs_folder()))
        if (entry.path().extension() == ".journal")
            journals.push_back(entry.path());
    ASSERT_EQ(journals.size(), 1u) << "the stopped run left no journal, or its record fitted";
    const std::string stop_line = "Cannot write the journal " + journals[0].string() + ": No space left on device.  "
                                  "The run stopped during ";
    EXPECT_NE(output.find(stop_line), std::string::npos) << output;
    EXPECT_NE(output.find("The record of this run could not be kept: "), std::string::npos) << output;

    // Nothing went to the server that the journal does not know: it ends with a whole line, and
    // each write the server saw is one it shows as sent.
    const std::string journal = test_support::read_file(journals[0]);
    ASSERT_FALSE(journal.empty());
    EXPECT_EQ(journal.back(), '\n');
    EXPECT_EQ(writes(stopped.requests), sent_in_journal(journal));
    EXPECT_LT(writes(stopped.requests), writes(reference.requests)) << "the run was not stopped part-way";

    ASSERT_EQ(mount_logs(16 * 1024 * 1024, true), "");
    const std::string resumed = expect_resumed_as(reference, stopped);
    EXPECT_NE(resumed.find("Resuming the run of"), std::string::npos) << resumed;
    EXPECT_EQ(resumed.find("may now exist twice"), std::string::npos) << resumed;
}

class ResumeRefusal : public ResumeRun {
protected:
    // A run of the four packs stopped at the first smart group.
    void stop_a_run()
    {
        serve(seed(), Json::array({refused("/api/devices/v1/smart-groups", 0)}));
        const e2e::ProgramRun stopped_run = main_app({});
        ASSERT_NE(stopped_run.standard_output.find("The run stopped during"), std::string::npos)
            << stopped_run.standard_output;
    }

    // main_app --resume last refused with this message, having sent nothing.
    void expect_refused(const std::string& message, const std::string& server = "localhost")
    {
        const std::size_t requests_before = simulator().requests().size();
        const e2e::ProgramRun run = main_app({"--resume", "last"}, server);
        EXPECT_EQ(run.exit_code, 1);
        EXPECT_NE(run.standard_output.find(message), std::string::npos) << run.standard_output;
        EXPECT_NE(run.standard_output.find("Nothing was sent to the server."), std::string::npos);
        EXPECT_EQ(simulator().requests().size(), requests_before) << "a refused resume sent a request";
        EXPECT_EQ(run.standard_output.find("Server Name:"), std::string::npos);
    }
};

TEST_F(ResumeRefusal, AnotherServer_RefusedBeforeAnyRequest)
{
    stop_a_run();
    expect_refused("uploaded to the server localhost, not to 127.0.0.1. Type localhost to resume it", "127.0.0.1");
}

TEST_F(ResumeRefusal, ChangedPack_RefusedBeforeAnyRequest)
{
    stop_a_run();
    // The same size, another byte: only the content tells.
    const fs::path pack = downloads_folder() / "Apple TV Conference Rooms.zip";
    std::string bytes = test_support::read_file(pack);
    bytes[bytes.size() / 2] ^= 0x01;
    std::ofstream(pack, std::ios::binary) << bytes;
    expect_refused("the pack \"Apple TV Conference Rooms.zip\" has changed since");
}

TEST_F(ResumeRefusal, CompletedRun_RefusedBeforeAnyRequest)
{
    serve(seed());
    ASSERT_NE(main_app({}).standard_output.find(completion_line), std::string::npos);
    // The model update runs on after the run; its request must not count as the resume's.
    ASSERT_TRUE(wait_for_model_updates(1));
    expect_refused(") completed: there is nothing to resume.");
}

TEST_F(ResumeRefusal, NoRunRecorded_SaysSoAndSendsNothing)
{
    serve(seed());
    const e2e::ProgramRun run = main_app({"--resume", "last"});
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_NE(run.standard_error.find("there is no run to resume"), std::string::npos) << run.standard_error;
    EXPECT_TRUE(simulator().requests().empty());
}

// The plan of a resume shows what the resumed run would still create, and takes over the rest.
TEST_F(ResumeRefusal, PlanOfAResume_PlansOnlyWhatIsLeft)
{
    stop_a_run();
    const std::size_t requests_before = simulator().requests().size();
    const e2e::ProgramRun plan = main_app({"--plan", "--json", "--resume", "last"});
    ASSERT_EQ(plan.exit_code, 0) << plan.standard_error;
    const Json record = Json::parse(plan.standard_output);
    EXPECT_TRUE(record["resumed_from"].is_object());
    ASSERT_FALSE(record["collections"].empty());
    const Json& collection = record["collections"][0];
    // The stopped run saved the custom fields; its smart group was refused, so it is planned.
    EXPECT_FALSE(collection["resumed"]["custom_fields"].empty());
    ASSERT_EQ(collection["smart_groups"].size(), 1u);
    EXPECT_EQ(collection["smart_groups"][0]["id"], "new");
    EXPECT_EQ(record["collections"][1]["profiles"][0]["id"], "new");
    const std::vector<Json> requests = simulator().requests();
    // The Admin tool's account check goes through the simulator's control path.
    for (std::size_t at = requests_before; at < requests.size(); ++at) {
        if (!requests[at]["path"].get<std::string>().starts_with("/_sim/")) {
            EXPECT_EQ(requests[at]["method"], "GET") << requests[at].dump();
        }
    }
}

// The line of output that starts with start, without start.
std::string line_after(const std::string& output, const std::string& start)
{
    const std::size_t at = output.find(start);
    if (at == std::string::npos)
        return {};
    const std::size_t from = at + start.size();
    return output.substr(from, output.find('\n', from) - from);
}

std::size_t count_of(const std::string& text, const std::string& part)
{
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++count;
    return count;
}

// The same packs uploaded anew after a run that stopped part-way: warned before any request,
// refused by --strict, and, when it goes on, the objects it creates again named at its end.
class UploadAfterStop : public ResumeRefusal {
protected:
    // The run stopped at the first smart group, after saving the custom fields.
    std::string stopped_record()
    {
        serve(seed(), Json::array({refused("/api/devices/v1/smart-groups", 0)}));
        const e2e::ProgramRun stopped_run = main_app({});
        simulator().stop();
        EXPECT_NE(stopped_run.standard_output.find("The run stopped during"), std::string::npos)
            << stopped_run.standard_output;
        return line_after(stopped_run.standard_output, "Record of this run: ");
    }
};

TEST_F(UploadAfterStop, Strict_WarnedAndRefusedBeforeAnyRequest_AgainGoesOnAndNamesWhatItCreatedAgain)
{
    const std::string stopped = stopped_record();
    ASSERT_FALSE(stopped.empty());
    const std::string started = e2e::read_json(stopped)["started"].get<std::string>();
    const std::string stopped_part_way = "WARNING: the run of " + started.substr(0, 10) + " " + started.substr(11, 8) +
                                         " stopped part-way on localhost with these packs (" + stopped +
                                         ") after creating ";

    serve(seed());
    const e2e::ProgramRun strict = main_app({"--strict"});
    EXPECT_EQ(strict.exit_code, 1);
    EXPECT_NE(strict.standard_output.find(stopped_part_way), std::string::npos) << strict.standard_output;
    EXPECT_NE(strict.standard_output.find("`main_app --resume last` (Resume in the window) takes over from it"),
              std::string::npos);
    EXPECT_NE(strict.standard_output.find("Nothing was sent to the server. Give --resume last to take over from it, "
                                          "or --again to upload the same packs again."),
              std::string::npos)
        << strict.standard_output;
    for (const Json& request : simulator().requests())
        EXPECT_TRUE(request["path"].get<std::string>().starts_with("/_sim/")) << request.dump();
    std::size_t refused_records = 0;
    for (const auto& entry : fs::directory_iterator(base_folder() / "cache" / "logs"))
        if (entry.path().extension() == ".json")
            refused_records += e2e::read_json(entry.path())["end"]["result"] == "second copies refused";
    EXPECT_EQ(refused_records, 1u);

    const e2e::ProgramRun again = main_app({"--strict", "--again"});
    EXPECT_EQ(again.exit_code, 0) << again.standard_output;
    if (std::getenv("ZT_E2E_SHOW_OUTPUT"))
        std::cout << strict.standard_output << again.standard_output;
    EXPECT_EQ(count_of(again.standard_output, stopped_part_way), 1u) << again.standard_output;
    EXPECT_NE(again.standard_output.find(completion_line), std::string::npos) << again.standard_output;
    // The stopped run had saved the custom fields: they are created again, and named so.
    const std::string twice = line_after(again.standard_output, "    May exist twice on the server: ");
    EXPECT_NE(twice, "none") << again.standard_output;
    EXPECT_NE(twice.find("the custom field \""), std::string::npos) << twice;
    EXPECT_EQ(twice.find("the smart group"), std::string::npos) << "the stopped run created no smart group: " << twice;
    EXPECT_NE(again.standard_output.find("These objects may now exist twice on the server; look for a second copy of "
                                         "each: " + twice),
              std::string::npos)
        << again.standard_output;
}

// The clocks of the machine moved back between two stopped runs (a time-zone change): the later
// run's record has the lower name. --resume last takes over from the run that started last.
TEST_F(UploadAfterStop, ResumeLastAfterATimeZoneChange_TakesOverTheRunThatStartedLast)
{
    const e2e::Credentials given = credentials();
    const std::string input = "localhost\n" + given.token + "\n" + given.admin_user + "\n" + given.admin_password + "\n";
    const auto stopped_in = [&](const std::string& zone) {
        serve(seed(), Json::array({refused("/api/devices/v1/smart-groups", 0)}));
        const e2e::ProgramRun run = run_program(program_folder() / "main_app", {}, input, {{"TZ", zone}});
        simulator().stop();
        EXPECT_NE(run.standard_output.find("The run stopped during"), std::string::npos) << run.standard_output;
        return fs::path(line_after(run.standard_output, "Record of this run: "));
    };
    // Nine hours ahead of UTC, then UTC: the second run's name is the earlier local time.
    const fs::path first = stopped_in("XST-9");
    // Runs that start in the same second are told apart by their names alone.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    const fs::path second = stopped_in("UTC0");
    ASSERT_LT(second.filename(), first.filename());

    serve(seed());
    const e2e::ProgramRun plan = run_program(program_folder() / "main_app", {"--plan", "--json", "--resume", "last"},
                                             input, {{"TZ", "XST-9"}});
    ASSERT_EQ(plan.exit_code, 0) << plan.standard_error;
    EXPECT_EQ(Json::parse(plan.standard_output)["resumed_from"]["record"], second.string());
}

} // namespace
