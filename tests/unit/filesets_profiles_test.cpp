// CTest labels: plist (it reads or writes property lists, so it also runs against libplist 2.7)
#include "engine/base/run_error.h"
#include "engine/base/text_forms.h"
#include "engine/base/workspace.h"
#include "engine/passes/filesets_profiles.h"
#include "engine/passes/run_state.h"
#include "modules/url_requests.h"
#include "platform/file_io.h"
#include "support/pass_test.h"

#include <gtest/gtest.h>

#include <QByteArray>

#include <algorithm>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace fs = std::filesystem;
using engine::RunError;
using engine::RunState;
using test_support::FakeAnswer;
using test_support::TemporaryFolder;
using url_requests::HttpRequest;

namespace {

const std::string server = "zt.example.com";
// The requests carry the port in their URL, so the prefix has to name it as well. request_lines()
// cuts this many characters off each URL.
const std::string web = "https://zt.example.com:443/";
const fs::path profile_fixture = fs::path(ZT_FIXTURES_DIR) / "profiles" / "identifier_ends_with_uuid.mobileconfig";

FakeAnswer answer(long status, const Json& body)
{
    return FakeAnswer{status, body};
}

std::string header(const HttpRequest& request, const std::string& name)
{
    for (const auto& [key, value] : request.headers)
        if (key == name)
            return value;
    return "<none>";
}

// Stand-ins for the server and the Admin tool, and a workspace in a temporary folder.
class FilesetProfilePass : public test_support::PassTest {
public:
    FilesetProfilePass() : PassTest(server) {}

    std::map<std::string, Json> fileset_parents{{"a1", 17}, {"b2", 17}, {"c3", 18}};
    // A function and not a fixed answer, because each upload has to get an id of its own.
    std::function<FakeAnswer()> profile_answer;
    std::optional<FakeAnswer> fileset_answer; // replaces every answer to a fileset read
    // std::less<> lets serve() look up its string_view directly, without building a string for the
    // search.
    std::map<std::string, FakeAnswer, std::less<>> write_answers; // by path: replaces the answers to a write
    // Counts up with each accepted upload, which is where 130 and 131 in the expected move bodies
    // come from.
    int next_profile_id = 130;

    // This runs before each test body, so a test changes the defaults by assigning over them. The
    // empty payload list leaves each group name free, and a collection "C" gets the group "C".
    void SetUp() override
    {
        rest.answer = [this](std::string_view path, const Json&) { return serve(path); };
        profile_answer = [this] { return answer(201, {{"id", next_profile_id++}}); };
        // One output for each expected import, in the order of the calls: the first fileset
        // imported becomes a1, the second b2.
        admin.outputs = {import_output("a1"), import_output("b2"), import_output("c3")};
        test_support::write_file(template_file(), template_text);
        run.payload_list = Json{{"results", Json::array()}};
    }

    static std::string import_output(const std::string& id)
    {
        // The identifier stands in the DETAIL line, between "(Fileset " and the date. The other
        // lines are there so that the pass has to find the right one.
        return "Importing fileset\nDETAIL: Fileset imported (Fileset " + id + " 2024-01-01)\nDone\n";
    }

    // The order of the checks matters. Profile uploads are answered before write_answers is looked
    // at, so an entry there for apple-profiles has no effect; a test changes profile_answer
    // instead. A path that nothing covers gets 404.
    FakeAnswer serve(std::string_view path)
    {
        // The request answered is the last one recorded.
        if (rest.requests.back().method == "GET" && path.starts_with("api/payloads/v1/payloads/")) {
            if (fileset_answer)
                return *fileset_answer;
            // The rest of the path is percent-decoded, so that tests can list ids as the Admin
            // tool reports them: "..7%3Fx%23%25" is looked up as "..7?x#%".
            const std::string id =
                QByteArray::fromPercentEncoding(
                    QByteArray::fromStdString(std::string(path.substr(std::string("api/payloads/v1/payloads/").size()))))
                    .toStdString();
            // This must come before the [] below, which would insert a missing id with a null
            // parent and answer 200 instead of 404.
            if (!fileset_parents.contains(id))
                return answer(404, {{"detail", "Not found."}});
            return answer(200, {{"id", id}, {"name", "fileset " + id}, {"parent_id", fileset_parents[id]}});
        }
        if (path == "api/payloads/v1/apple-profiles")
            return profile_answer();
        if (const auto it = write_answers.find(path); it != write_answers.end())
            return it->second;
        if (path == "api/payloads/v1/payloads/bulk-move")
            return answer(200, {{"moved", true}});
        if (path == "api/deployments/v1/deployments")
            return answer(201, {{"id", 5}});
        return answer(404, {{"detail", "Not found."}});
    }

    fs::path template_file() const { return engine::workspace().templates / "deployment.json"; }
    static fs::path collection_folder() { return engine::workspace().extracted / "C"; }

    static void add_profile(const fs::path& folder, const std::string& name)
    {
        // A copy is used because the pass rewrites the profile it uploads with a new UUID. The
        // shared fixture must stay as it is for the other tests.
        fs::copy_file(profile_fixture, folder / name);
    }

    // Gives method and path in the order sent, for example "POST
    // api/payloads/v1/payloads/bulk-move". Comparing the whole list also catches a request too
    // many or out of order.
    std::vector<std::string> request_lines() const
    {
        std::vector<std::string> lines;
        for (const HttpRequest& request : rest.requests)
            lines.push_back(request.method + " " + request.url.substr(web.size()));
        return lines;
    }

    const HttpRequest& request_to(const std::string& path) const
    {
        // Returns the first request to the path, whatever its method; for later ones a test has to
        // go through rest.requests itself. The reference points into that list, so it must not be
        // kept across further requests.
        for (const HttpRequest& request : rest.requests)
            if (request.url == web + path)
                return request;
        throw std::runtime_error("no request to " + path);
    }

    // The full command line expected for one import. The group comes last, which lets a test read
    // it with back().
    std::vector<std::string> import_argv(const fs::path& fileset, const std::string& group) const
    {
        return {"/Applications/Zenthora Admin", "Admin", "-H", server, "-u", "admin", "-p", "pass word",
                "--importFileset", fileset.string(), "--filesetgroup", group};
    }

    // Builds the body from template_text as the pass should build it from the file: the name is
    // set and the group id is added at the end of payloads. Json keeps the order of members, so
    // the dumped texts can be compared directly.
    std::string expected_deployment(const std::string& name, const Json& group) const
    {
        Json deployment = Json::parse(template_text);
        deployment["name"] = name;
        deployment["payloads"].push_back(group);
        return deployment.dump();
    }

    // SetUp() writes this to the template file. A test that assigns another text must write the
    // file again, or the pass still reads the old one.
    std::string template_text = R"({"name": "", "description": "test", "payloads": [], "device_groups": []})";
};

} // namespace

TEST_F(FilesetProfilePass, TwoFilesetsAndOneProfile_OneMoveWithAllThreeAndOneDeployment)
{
    // "C" and "C 1" are taken, so the group becomes "C 2". The deployment still carries the
    // collection's own name, "C".
    run.payload_list = Json{{"results", {{{"name", "C"}}, {{"name", "C 1"}}, {{"name", "Other"}}}}};
    const fs::path folder = add_collection("C");
    fs::create_directories(folder / "Tools.fileset"); // a folder counts as a fileset entry too
    test_support::write_file(folder / "Fonts.fileset", "fileset");
    test_support::write_file(folder / "readme.txt", "not a pack entry");
    add_profile(folder, "Dock.mobileconfig");
    // The order in which the files are listed is not fixed by the test, so the expected calls and
    // log lines take it from the same listing function.
    const auto filesets = engine::list_matching(folder, "*.fileset");
    ASSERT_EQ(2u, filesets.size());
    const test_support::CapturedStdout traces;

    engine::fileset_profile_pass(run);

    EXPECT_EQ((std::vector<std::vector<std::string>>{import_argv(filesets[0], "C 2"), import_argv(filesets[1], "C 2")}),
              admin.calls);
    // Two filesets are imported but only the first is read back. The parent_id of a1 stands for
    // the whole group, since both were imported into the same one.
    EXPECT_EQ((std::vector<std::string>{"GET api/payloads/v1/payloads/a1", "POST api/payloads/v1/apple-profiles",
                                        "POST api/payloads/v1/payloads/bulk-move",
                                        "POST api/deployments/v1/deployments"}),
              request_lines());
    // Fileset ids are sent as text and the profile id as a number, in one list with the filesets
    // first. The parent_id 17 is the one read from a1.
    EXPECT_EQ(R"({"parent_id":17,"items":["a1","b2",130]})", request_to("api/payloads/v1/payloads/bulk-move").body);
    EXPECT_EQ(expected_deployment("C", 17), request_to("api/deployments/v1/deployments").body);

    const HttpRequest& upload = request_to("api/payloads/v1/apple-profiles");
    // The file is read after the pass, so it holds the new UUID. That the bodies agree shows that
    // the refreshed profile was sent, not the one first copied.
    EXPECT_EQ(test_support::read_file(folder / "Dock.mobileconfig"), upload.body); // the refreshed file
    EXPECT_TRUE(upload.body.starts_with("<?xml")) << upload.body.substr(0, 40);
    EXPECT_EQ(R"(attachment; filename="Dock.mobileconfig")", header(upload, "Content-Disposition"));

    EXPECT_EQ((std::vector<std::string>{
                  "\nFilesets:",
                  "    INFO: Uploading Filesets can be lengthy.  Please be patient...\n",
                  "    Fileset: \"" + filesets[0].filename().string() + "\"",
                  "    Fileset: \"" + filesets[1].filename().string() + "\"",
                  "\nProfiles:",
                  "    Profile: \"Dock.mobileconfig\"",
                  "\nMoving Filesets and Profiles to Fileset Group",
                  "    Fileset Group name: C 2 and ID: 17",
                  "    Fileset and Profile IDs moved: ['a1', 'b2', 130]",
                  "\nDeployment:",
                  "    Created Deployment with Fileset Group ID: 17",
                  "    No devices assigned with Deployment \"C\"",
              }),
              log.lines);
    EXPECT_NE(traces.text().find("Uploading Filesets\n"), std::string::npos);
    EXPECT_NE(traces.text().find("Uploading Profiles\n"), std::string::npos);
    // The name and the group go into the request only. If they were written back to the template,
    // the next deployment would start with this one's group.
    EXPECT_EQ(template_text, test_support::read_file(template_file()));
    // The deployment's answer is not read by the pass, but its id goes into the record.
    const Json& deployment = run.record.json()["collections"][0]["deployment"];
    EXPECT_EQ(deployment["id"], 5) << deployment;
    EXPECT_EQ(deployment["answered"], true);
}

// Every post of the deployment refused: the log says what was created up to the move, and of the
// deployment only its heading; the stop line is the run driver's.
// A plan goes through the same pass: the imports, upload, move and deployment are planned with
// "new" for what the server would give, the profile keeps its UUID, and nothing is sent, read
// back, imported or traced.
TEST_F(FilesetProfilePass, Plan_EveryWritePlanned_ProfileLeftAsItIs_NothingSentReadOrImported)
{
    const fs::path folder = add_collection("C");
    run.record.add_collection("C", "C.zip");
    test_support::write_file(folder / "Fonts.fileset", "fileset");
    add_profile(folder, "Dock.mobileconfig");
    // This has to be set before the pass runs, as it is what keeps the writes from being sent.
    run.planning = true;
    const test_support::CapturedStdout traces;

    engine::fileset_profile_pass(run);

    EXPECT_TRUE(rest.requests.empty());
    EXPECT_TRUE(admin.calls.empty());
    EXPECT_EQ(traces.text(), "Check name conflict: \"C\"\n") << "only the group's name is chosen as in a run";
    // A refresh would give the copy another UUID, so equal bytes show that a plan leaves the
    // staged profile alone.
    EXPECT_EQ(test_support::read_file(folder / "Dock.mobileconfig"), test_support::read_file(profile_fixture));
    const Json& collection = run.record.json()["collections"][0];
    EXPECT_EQ(collection["fileset_group"], (Json{{"name", "C"}, {"id", "new"}}));
    const Json planned_file = {{"file", "Fonts.fileset"}, {"id", "new"}, {"sent", false}, {"answered", false}};
    EXPECT_EQ(collection["filesets"], Json::array({planned_file}));
    const Json planned_profile = {{"file", "Dock.mobileconfig"}, {"id", "new"}, {"sent", false}, {"answered", false}};
    EXPECT_EQ(collection["profiles"], Json::array({planned_profile}));
    // The list has "new" twice, once for the fileset and once for the profile, because neither has
    // an id from the server yet.
    EXPECT_EQ(collection["move"], (Json{{"parent_id", "new"}, {"items", {"new", "new"}}, {"sent", false},
                                        {"answered", false}}));
    EXPECT_EQ(collection["deployment"], (Json{{"name", "C"}, {"fileset_group_id", "new"}, {"sent", false},
                                              {"answered", false}}));
}

TEST_F(FilesetProfilePass, DeploymentPostsRefused_NoCreatedDeploymentLineAndRecordShowsTheRefusal)
{
    // The imports, the upload and the move keep their normal answers, so the pass gets as far as
    // the deployment before it fails.
    write_answers["api/deployments/v1/deployments"] = answer(400, {{"payloads", "Unknown payload."}});
    const fs::path folder = add_collection("C");
    test_support::write_file(folder / "Fonts.fileset", "fileset");
    add_profile(folder, "Dock.mobileconfig");

    EXPECT_THROW(engine::fileset_profile_pass(run), RunError);

    const std::vector<std::string> requests = request_lines();
    // The post has to be among the requests, or the test would also pass if the pass stopped
    // before trying the deployment.
    EXPECT_NE(std::find(requests.begin(), requests.end(), "POST api/deployments/v1/deployments"), requests.end());
    EXPECT_EQ((std::vector<std::string>{
                  "\nFilesets:",
                  "    INFO: Uploading Filesets can be lengthy.  Please be patient...\n",
                  "    Fileset: \"Fonts.fileset\"",
                  "\nProfiles:",
                  "    Profile: \"Dock.mobileconfig\"",
                  "\nMoving Filesets and Profiles to Fileset Group",
                  "    Fileset Group name: C and ID: 17",
                  "    Fileset and Profile IDs moved: ['a1', 130]",
                  "\nDeployment:",
              }),
              log.lines);
    const Json& deployment = run.record.json()["collections"][0]["deployment"];
    // A refused post has left the program, so it is recorded as sent, and not as answered.
    EXPECT_EQ(deployment["sent"], true);
    EXPECT_EQ(deployment["answered"], false);
}

TEST_F(FilesetProfilePass, ProfilesWithoutFilesets_MoveWithNullParentAndNoDeployment)
{
    const fs::path folder = add_collection("Profiles only");
    add_profile(folder, "One.mobileconfig");
    add_profile(folder, "Two.mobileconfig");
    // The log lines follow the order of this listing, while the ids follow the order of upload:
    // the profile uploaded first gets 130, the second 131.
    const auto profiles = engine::list_matching(folder, "*.mobileconfig");
    ASSERT_EQ(2u, profiles.size());

    engine::fileset_profile_pass(run);

    EXPECT_TRUE(admin.calls.empty());
    EXPECT_EQ((std::vector<std::string>{"POST api/payloads/v1/apple-profiles", "POST api/payloads/v1/apple-profiles",
                                        "POST api/payloads/v1/payloads/bulk-move"}),
              request_lines());
    // With no fileset there is no group to read, so parent_id is null. The move is sent all the
    // same, and the log shows "None" for both name and ID.
    EXPECT_EQ(R"({"parent_id":null,"items":[130,131]})", request_to("api/payloads/v1/payloads/bulk-move").body);
    EXPECT_EQ((std::vector<std::string>{
                  "\nProfiles:",
                  "    Profile: \"" + profiles[0].filename().string() + "\"",
                  "    Profile: \"" + profiles[1].filename().string() + "\"",
                  "\nMoving Filesets and Profiles to Fileset Group",
                  "    Fileset Group name: None and ID: None",
                  "    Fileset and Profile IDs moved: [130, 131]",
              }),
              log.lines);
}

TEST_F(FilesetProfilePass, NeitherFilesetsNorProfiles_LogsNothingAndSendsNothing)
{
    const fs::path folder = add_collection("Queries only");
    // Neither file concerns this pass: the first is of another kind, and the second has the right
    // ending but begins with a dot, which keeps it out of the listing.
    test_support::write_file(folder / "IQ_Disk.json", "{}");
    test_support::write_file(folder / ".hidden.mobileconfig", "not listed");
    const test_support::CapturedStdout traces;

    engine::fileset_profile_pass(run);

    EXPECT_TRUE(log.lines.empty());
    EXPECT_TRUE(rest.requests.empty());
    EXPECT_TRUE(admin.calls.empty());
    // The trace for profiles is printed even when there are none, whereas the one for filesets
    // appears only when there is something to import.
    EXPECT_EQ("Uploading Profiles\n", traces.text());
}

TEST_F(FilesetProfilePass, FilesetGroupComesBackNull_LogsNoneAndCreatesNoDeployment)
{
    // The id stays listed with a null parent, so the read succeeds with 200. Removing the entry
    // would give 404 and stop the pass instead.
    fileset_parents["a1"] = nullptr;
    const fs::path folder = add_collection("C");
    test_support::write_file(folder / "Tools.fileset", "fileset");

    engine::fileset_profile_pass(run);

    EXPECT_EQ((std::vector<std::string>{"GET api/payloads/v1/payloads/a1", "POST api/payloads/v1/payloads/bulk-move"}),
              request_lines());
    EXPECT_EQ(R"({"parent_id":null,"items":["a1"]})", request_to("api/payloads/v1/payloads/bulk-move").body);
    ASSERT_GE(log.lines.size(), 3u);
    // The move logs the group name that was chosen, but "None" for its ID. These being the last
    // two lines also shows that no deployment heading follows.
    EXPECT_EQ("    Fileset Group name: C and ID: None", log.lines[log.lines.size() - 2]);
    EXPECT_EQ("    Fileset and Profile IDs moved: ['a1']", log.lines.back());
}

TEST_F(FilesetProfilePass, SameNameTwiceInOneRun_BothUseTheNameFreeAtTheStartAndOwnDeployments)
{
    // The payload list is not refreshed during the run, so a group made by the first
    // collection does not count for the second.
    for (const char* collection : {"C", "C"}) {
        // The same name is entered twice, so both collections use the one extracted folder. The
        // records are numbered from 1.
        run.collections.push_back(collection);
        run.records.push_back({static_cast<int>(run.records.size()) + 1, {}, {}});
    }
    test_support::write_file(engine::workspace().extracted / "C" / "Tools.fileset", "fileset");
    // a1 belongs to group 17 and c3 to group 18, so the two deployments can be told apart although
    // both imports name the group "C".
    admin.outputs = {import_output("a1"), import_output("c3")};

    engine::fileset_profile_pass(run);

    ASSERT_EQ(2u, admin.calls.size());
    EXPECT_EQ("C", admin.calls[0].back());
    EXPECT_EQ("C", admin.calls[1].back());
    std::vector<std::string> deployments;
    // request_to() would give only the first deployment, so the bodies are gathered here. The
    // second must hold 18 alone; 17 and 18 together would mean that the template was carried over.
    for (const HttpRequest& request : rest.requests)
        if (request.url == web + "api/deployments/v1/deployments")
            deployments.push_back(request.body);
    // The template is read afresh: the second deployment holds only its own group.
    EXPECT_EQ((std::vector<std::string>{expected_deployment("C", 17), expected_deployment("C", 18)}), deployments);
}

TEST_F(FilesetProfilePass, FilesetIdWithUrlCharacters_StaysOneStepOfThePath)
{
    // Left as they are, "?" and "#" would end the path and "%" would start an escape, so the read
    // would go to another address.
    admin.outputs = {import_output("..7?x#%")};
    fileset_parents["..7?x#%"] = 17;
    test_support::write_file(add_collection("C") / "Tools.fileset", "fileset");

    engine::fileset_profile_pass(run);

    ASSERT_FALSE(rest.requests.empty());
    EXPECT_EQ(web + "api/payloads/v1/payloads/..7%3Fx%23%25", rest.requests.front().url);
    // Escaping belongs to the URL only: the body carries the id as the Admin tool reported it.
    EXPECT_EQ(R"({"parent_id":17,"items":["..7?x#%"]})", request_to("api/payloads/v1/payloads/bulk-move").body);
}

TEST_F(FilesetProfilePass, TemplateWithoutName_NameAddedOtherMembersSentAsRead)
{
    // The template already lists a payload 3 and has a member the pass does not know. Both must be
    // kept: 17 is added after the 3, and the missing name is added as the last member.
    template_text = R"({"payloads": [3], "device_groups": [{"id": 9}], "settings": {"install": "automatic"}})";
    test_support::write_file(template_file(), template_text);
    test_support::write_file(add_collection("C") / "Tools.fileset", "fileset");

    engine::fileset_profile_pass(run);

    EXPECT_EQ(R"({"payloads":[3,17],"device_groups":[{"id":9}],"settings":{"install":"automatic"},"name":"C"})",
              request_to("api/deployments/v1/deployments").body);
    EXPECT_EQ(template_text, test_support::read_file(template_file()));
}

namespace {

// One way for the pass to fail, with the whole message expected. The name becomes part of the
// test's name, so it may hold only letters and digits.
struct FailureCase {
    const char* name;
    // Runs after the files of collection "C" are in place and before the pass, so it can overwrite
    // or remove what the test has set up.
    std::function<void(FilesetProfilePass&)> arrange;
    std::string message; // {template} stands for the template's path
};

// The fixture already derives from a test class, so the parameter comes from WithParamInterface;
// TestWithParam would bring in a second test base.
class FilesetProfilePassFailure : public FilesetProfilePass, public ::testing::WithParamInterface<FailureCase> {};

// Stands for a request that got no reply at all: there is neither a status nor a body, unlike an
// error answer from the server.
FakeAnswer connection_failure()
{
    return FakeAnswer{0, std::nullopt, true, ""};
}

const FailureCase failure_cases[] = {
    {"ImportWithoutDetail", [](FilesetProfilePass& test) { test.admin.outputs = {"Import failed: no licence\n"}; },
     "Collection C: importing fileset \"Tools.fileset\" failed: The Zenthora Admin tool did not report the "
     "identifier of the imported fileset Tools.fileset: its output has no \"DETAIL:\" line."},
    {"FilesetReadWithoutAnswer", [](FilesetProfilePass& test) { test.fileset_parents.erase("a1"); },
     "Collection C: reading the imported fileset a1 failed: GET https://zt.example.com:443/api/payloads/v1/payloads/a1 "
     "was answered with status 404 five times: the server has no such endpoint or object"},
    {"FilesetReadWithoutParent", [](FilesetProfilePass& test) { test.fileset_answer = answer(200, {{"id", "a1"}}); },
     "Collection C: reading the imported fileset a1 failed: the server's answer has no \"parent_id\": "
     "{\"id\":\"a1\"}"},
    {"FilesetReadNotJson",
     [](FilesetProfilePass& test) {
         test.fileset_answer = answer(200, nullptr);
         // The text takes the place of the JSON body. The status stays 200, so the failure comes
         // from the body alone.
         test.fileset_answer->text = "<html>busy</html>";
     },
     "Collection C: reading the imported fileset a1 failed: The server answered GET "
     "https://zt.example.com:443/api/payloads/v1/payloads/a1 with status 200 and a body that is not JSON."},
    {"ProfileRefused",
     [](FilesetProfilePass& test) {
         test.profile_answer = [] { return answer(400, {{"detail", "Duplicate profile"}}); };
     },
     "Collection C: uploading profile \"Dock.mobileconfig\" failed: The server answered POST "
     "https://zt.example.com:443/api/payloads/v1/apple-profiles with status 400: the server refused the request "
     "({\"detail\":\"Duplicate profile\"})."},
    // An error answer is no upload, whatever id it carries.
    {"ProfileAnswered500WithId",
     [](FilesetProfilePass& test) {
         test.profile_answer = [] { return answer(500, {{"detail", "boom"}, {"id", 77}}); };
     },
     "Collection C: uploading profile \"Dock.mobileconfig\" failed: The server answered POST "
     "https://zt.example.com:443/api/payloads/v1/apple-profiles with status 500: the server failed "
     "({\"detail\":\"boom\",\"id\":77})."},
    {"ProfileUploadWithoutAnswer", [](FilesetProfilePass& test) { test.profile_answer = connection_failure; },
     "Collection C: uploading profile \"Dock.mobileconfig\" failed: POST "
     "https://zt.example.com:443/api/payloads/v1/apple-profiles failed"},
    {"ProfileNotReadable",
     [](FilesetProfilePass& test) {
         // This overwrites the valid copy made by the test. The message names the refresh, because
         // the file is read and changed before it is uploaded.
         test_support::write_file(test.collection_folder() / "Dock.mobileconfig", "not a property list");
     },
     "Collection C: refreshing the UUID of profile \"Dock.mobileconfig\" failed: Dock.mobileconfig is not a "
     "property list (neither XML nor binary)"},
    {"NoPayloadList", [](FilesetProfilePass& test) { test.run.payload_list.reset(); },
     "Collection C: choosing a free fileset group name failed: the server's payload list could not be fetched at "
     "the start of the run"},
    {"PayloadListWithoutResults", [](FilesetProfilePass& test) { test.run.payload_list = Json::array(); },
     "Collection C: choosing a free fileset group name failed: the server's payload list has no \"results\" "
     "array"},
    {"FilesetIdentifierDotDot", [](FilesetProfilePass& test) { test.admin.outputs = {test.import_output("..")}; },
     "Collection C: importing fileset \"Tools.fileset\" failed: The Zenthora Admin tool reported \"..\" as the "
     "identifier of the imported fileset Tools.fileset, which cannot name a fileset on the server."},
    // An identifier no server takes in a request path, shown cut.
    {"FilesetIdentifierLongerThanAnyReal",
     [](FilesetProfilePass& test) { test.admin.outputs = {test.import_output(std::string(1025, 'x'))}; },
     "Collection C: importing fileset \"Tools.fileset\" failed: The Zenthora Admin tool reported \"" +
         std::string(200, 'x') +
         "...(825 more characters)\" as the identifier of the imported fileset Tools.fileset, which cannot name a "
         "fileset on the server."},
    {"BulkMoveAnsweredBusyEveryTime",
     [](FilesetProfilePass& test) {
         // The same answer is given to each attempt, so repeating the request does not help and
         // the message shows the answer in the end.
         test.write_answers["api/payloads/v1/payloads/bulk-move"] = answer(503, {{"detail", "busy"}});
     },
     "Collection C: moving the filesets and profiles into the fileset group failed: The server answered POST "
     "https://zt.example.com:443/api/payloads/v1/payloads/bulk-move with status 503: the server failed "
     "({\"detail\":\"busy\"})."},
    {"BulkMoveWithoutAnswer",
     [](FilesetProfilePass& test) {
         test.write_answers["api/payloads/v1/payloads/bulk-move"] = connection_failure();
     },
     "Collection C: moving the filesets and profiles into the fileset group failed: No answer came to POST "
     "https://zt.example.com:443/api/payloads/v1/payloads/bulk-move after 5 attempts."},
    {"DeploymentRefusedEveryTime",
     [](FilesetProfilePass& test) {
         test.write_answers["api/deployments/v1/deployments"] = answer(400, {{"payloads", "Unknown payload."}});
     },
     "Collection C: creating the deployment failed: The server answered POST "
     "https://zt.example.com:443/api/deployments/v1/deployments with status 400: the server refused the request "
     "({\"payloads\":\"Unknown payload.\"})."},
    {"DeploymentTooLargeForAProxy",
     [](FilesetProfilePass& test) {
         // An HTML page, as a proxy may send it, and not the server's JSON. The expected message
         // explains the status and leaves the page out, whereas the JSON answers of other rows are
         // quoted.
         FakeAnswer refused = answer(413, nullptr);
         refused.text = "<html><body>413 Request Entity Too Large</body></html>";
         test.write_answers["api/deployments/v1/deployments"] = refused;
     },
     "Collection C: creating the deployment failed: The server answered POST "
     "https://zt.example.com:443/api/deployments/v1/deployments with status 413: the request is larger than the "
     "server or a proxy in front of it accepts."},
    {"TemplateGone", [](FilesetProfilePass& test) { fs::remove(test.template_file()); },
     "Collection C: creating the deployment failed: the deployment template {template} is not a file"},
    {"TemplateWithoutPayloads",
     [](FilesetProfilePass& test) { test_support::write_file(test.template_file(), R"({"name": ""})"); },
     "Collection C: creating the deployment failed: the deployment template {template} has no \"payloads\" "
     "array"},
};

} // namespace

TEST_P(FilesetProfilePassFailure, EndsTheRunNamingCollectionAndStep)
{
    // One fileset and one profile are enough to take the pass through import, read, upload, move
    // and deployment, so each row can break the step it is about.
    const fs::path folder = add_collection("C");
    test_support::write_file(folder / "Tools.fileset", "fileset");
    add_profile(folder, "Dock.mobileconfig");
    GetParam().arrange(*this);

    try {
        engine::fileset_profile_pass(run);
        // Without this line a pass that succeeds would leave the test green, since the message is
        // compared only in the handler.
        ADD_FAILURE() << "the pass did not fail";
    } catch (const RunError& error) {
        std::string message = GetParam().message;
        // The template lies in a temporary folder whose path is known only when the test runs, so
        // the table has a placeholder. The 10 is the length of "{template}".
        if (const auto at = message.find("{template}"); at != std::string::npos)
            message.replace(at, 10, template_file().string());
        EXPECT_EQ(message, error.what());
    }
    // A step that failed is not reported as done.
    const std::pair<const char*, const char*> claims[] = {
        {"creating the deployment", "Created Deployment"},
        {"creating the deployment", "No devices assigned with Deployment"},
        {"moving the filesets and profiles", "IDs moved"},
    };
    // A claim is checked only when the expected message names its step. A failed deployment must
    // not log "Created Deployment", but it may well log "IDs moved", as the move was done by then.
    for (const auto& [step, claim] : claims) {
        if (GetParam().message.find(step) == std::string::npos)
            continue;
        for (const std::string& line : log.lines)
            EXPECT_EQ(line.find(claim), std::string::npos) << line;
    }
}

// GoogleTest needs names that are unique within the suite and free of blanks and punctuation,
// which is why the tables use names such as "TemplateGone".
INSTANTIATE_TEST_SUITE_P(Failures, FilesetProfilePassFailure, ::testing::ValuesIn(failure_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FilesetGroupName, Table_FirstNameNotAmongThePayloads)
{
    struct NameCase {
        const char* name;
        Json payload_list;
        const char* collection;
        const char* group;
    };
    // The plain name is tried first, then a blank and 1, 2 and so on. With "C" and "C 1" taken the
    // result is "C 2"; with only "C 1" taken it is "C". Names are compared exactly, so "c" and
    // "C_1" do not clash, and payloads without a name are passed over.
    const NameCase cases[] = {
        {"nothing taken", {{"results", Json::array()}}, "C", "C"},
        {"C taken", {{"results", {{{"name", "C"}}}}}, "C", "C 1"},
        {"C and C 1 taken", {{"results", {{{"name", "C 1"}}, {{"name", "Other"}}, {{"name", "C"}}}}}, "C", "C 2"},
        {"only C 1 taken", {{"results", {{{"name", "C 1"}}}}}, "C", "C"},
        {"other case does not clash", {{"results", {{{"name", "c"}}, {{"name", "C_1"}}}}}, "C", "C"},
        {"payloads without names", {{"results", {{{"id", 4}}, Json::object()}}}, "C", "C"},
        {"names with blanks", {{"results", {{{"name", "macOS Wi-Fi"}}}}}, "macOS Wi-Fi", "macOS Wi-Fi 1"},
    };
    for (const NameCase& row : cases) {
        SCOPED_TRACE(row.name);
        const test_support::CapturedStdout traces; // the name check's traces
        EXPECT_EQ(row.group, engine::fileset_group_name(row.payload_list, row.collection));
    }
}

TEST(BulkMoveBody, Table_ParentFirstFilesetsAsTextProfilesAsNumbers)
{
    struct BodyCase {
        Json group_id;
        Json ids;
        const char* text;
    };
    // The dumped text is compared, so the order of the members counts too. A group id of 0 must
    // stay 0 and not turn into null.
    const BodyCase cases[] = {
        {17, {"a1", "b2", 130}, R"({"parent_id":17,"items":["a1","b2",130]})"},
        {nullptr, {130, 131}, R"({"parent_id":null,"items":[130,131]})"},
        {0, Json::array(), R"({"parent_id":0,"items":[]})"},
    };
    for (const BodyCase& row : cases)
        EXPECT_EQ(row.text, engine::bulk_move_body(row.group_id, row.ids).dump());
}

TEST(IdListLine, Table_TextQuotedNumbersBare)
{
    struct ListCase {
        Json ids;
        std::string text;
    };
    // Json makes an array even of a braced list with one element, so {130} is a list of one id and
    // not the number. In the last row the 1000 characters are cut to 200, with "800 more" noted,
    // and the 5 after them still shows.
    const ListCase cases[] = {
        {{"a1", "b2", 130}, "['a1', 'b2', 130]"},
        {{130}, "[130]"},
        {{"a1"}, "['a1']"},
        {Json::array(), "[]"},
        // Identifiers from the Admin tool's output: escaped, and cut each on its own.
        {{"a\x1b]0;t\x07", std::string(1000, '7'), 5},
         "['a\\x1b]0;t\\x07', '" + std::string(200, '7') + "...(800 more characters)', 5]"},
    };
    for (const ListCase& row : cases)
        EXPECT_EQ(row.text, engine::id_list_text(row.ids));
}

TEST(LogValueText, Table_NoneForMissing)
{
    // Only null becomes "None"; the 0 below is a value and is shown as such. Text appears without
    // quotes here, unlike in id_list_text(). The limit is 200 characters, so 201 are cut with 1
    // more noted.
    EXPECT_EQ("None", engine::log_value_text(nullptr));
    EXPECT_EQ("17", engine::log_value_text(17));
    EXPECT_EQ("0", engine::log_value_text(0));
    EXPECT_EQ("C 2", engine::log_value_text("C 2"));
    EXPECT_EQ("C\\n2", engine::log_value_text("C\n2"));
    EXPECT_EQ(std::string(200, 'g') + "...(1 more characters)", engine::log_value_text(std::string(201, 'g')));
}

TEST(CheckFilesetProfileFiles, ProfilesOfTheFolder_EveryProblemNamed)
{
    const TemporaryFolder folder;
    fs::copy_file(profile_fixture, folder.path() / "Good.mobileconfig");
    test_support::write_file(folder.path() / "Broken.mobileconfig", "<plist><dict>");
    fs::create_directories(folder.path() / "Folder.mobileconfig");
    // A fileset may be a folder, so this one must not be reported, while the folder with a
    // profile's ending above it must be.
    fs::create_directories(folder.path() / "Tools.fileset");

    auto problems = engine::check_fileset_profile_files(engine::FolderListing(folder.path()));

    // The order of the problems is not part of what is tested, so they are sorted by file before
    // they are compared by index.
    std::sort(problems.begin(), problems.end(), [](const auto& a, const auto& b) { return a.file < b.file; });
    ASSERT_EQ(2u, problems.size());
    EXPECT_EQ("Broken.mobileconfig", problems[0].file);
    EXPECT_EQ("is not a property list (neither XML nor binary)", problems[0].problem);
    EXPECT_EQ("Folder.mobileconfig", problems[1].file);
    EXPECT_EQ("is a folder, not a profile file", problems[1].problem);
}

TEST(CheckDeploymentTemplate, Table_ObjectWithPayloadsArray)
{
    struct TemplateCase {
        const char* name;
        const char* text; // nullptr: no file
        const char* problem; // nullptr: accepted
    };
    // The position in the third row is that of the stray comma: in the second line two blanks, the
    // six characters of "name" in quotes, the colon and a blank come before it, which makes it
    // column 11. A missing name is accepted, since the pass adds it.
    const TemplateCase cases[] = {
        {"object with payloads", R"({"name": "", "payloads": []})", nullptr},
        {"payloads but no name", R"({"payloads": [1]})", nullptr},
        {"not JSON", "{\n  \"name\": ,\n}", "is not valid JSON (line 2, column 11)"},
        {"array", "[]", "is not a JSON object"},
        {"no payloads", R"({"name": ""})", "has no \"payloads\" array"},
        {"payloads not an array", R"({"payloads": {}})", "has no \"payloads\" array"},
        {"missing file", nullptr, "is not a file"},
    };
    for (const TemplateCase& row : cases) {
        SCOPED_TRACE(row.name);
        const TemporaryFolder folder;
        const fs::path file = folder.path() / "deployment.json";
        if (row.text)
            test_support::write_file(file, row.text);

        const auto problems = engine::check_deployment_template(file);

        if (!row.problem) {
            // The text after << is evaluated only when the expectation fails. At that point the
            // list is not empty, so front() is valid.
            EXPECT_TRUE(problems.empty()) << problems.front().problem;
            continue;
        }
        ASSERT_EQ(1u, problems.size());
        // The template is named by its full path here, whereas the check of the profiles gives the
        // bare file name.
        EXPECT_EQ(file.string(), problems[0].file);
        EXPECT_EQ(row.problem, problems[0].problem);
    }
}

TEST(CheckDeploymentTemplate, ShippedTemplate_IsAcceptedWithEmptyPayloadsAndAName)
{
    const fs::path shipped = fs::path(ZT_SOURCE_DIR) / "templates" / "deployment.json";
    EXPECT_TRUE(engine::check_deployment_template(shipped).empty());
    const Json deployment = Json::parse(test_support::read_file(shipped));
    EXPECT_TRUE(deployment.contains("name"));
    // The pass adds to whatever the template lists, so an entry left in the shipped file would go
    // into each deployment made from it.
    EXPECT_EQ(Json::array(), deployment["payloads"]);
}

namespace {

// What the server answers in the members the pass sends on, and what the pass makes of it.
struct IdentifierCase {
    const char* name;
    Json profile_id;          // the upload's answer is {"id": profile_id}
    Json parent_id;           // the first fileset's read gives it
    std::string move;         // the bulk-move body; empty: no move is sent
    std::string stop;         // empty: the pass completes; else the sentence it stops with
    // Most rows are about the other two ids. They leave out the last two members and so get a
    // deployment with id 5, which must then be found in the record.
    Json deployment_id = 5;   // the deployment's answer is {"id": deployment_id}
    Json recorded = 5;        // the deployment's id in the record; null: none
};

// Ends in a colon and a blank, because each row appends the server's answer as JSON. It must stay
// above the table: objects of one file are initialised in the order they are defined.
const std::string profile_stop = "Collection C: uploading profile \"Dock.mobileconfig\" failed: the server's \"id\" is "
                                 "not a whole number of 0 or more, as the server's identifiers are, so the run cannot "
                                 "send it on: ";
const std::string group_stop = "Collection C: reading the imported fileset a1 failed: the server's \"parent_id\" is "
                               "not a whole number of 0 or more, as the server's identifiers are, so the run cannot "
                               "send it on: ";

// The type decides, not the value: 77.0 and "77" are refused although they mean 77. The largest
// accepted number is 9223372036854775807, the top of a signed 64-bit integer; 18446744073709551615
// needs an unsigned one and is refused. Null is allowed for the parent, but for a profile it
// counts as a missing id.
const IdentifierCase identifier_cases[] = {
    {"WholeNumbers", 130, 17, R"({"parent_id":17,"items":["a1",130]})", ""},
    {"LargestLongLong", 9223372036854775807LL, 9223372036854775807LL,
     R"({"parent_id":9223372036854775807,"items":["a1",9223372036854775807]})", ""},
    {"ProfileIdZero", 0, 17, R"({"parent_id":17,"items":["a1",0]})", ""},
    // Null and 0 both say the fileset is in no group: moved out of any, and no deployment.
    {"GroupNull", 130, nullptr, R"({"parent_id":null,"items":["a1",130]})", ""},
    {"GroupZero", 130, 0, R"({"parent_id":0,"items":["a1",130]})", ""},
    {"ProfileIdText", "77", 17, "", profile_stop + R"({"id":"77"})"},
    {"ProfileIdTrue", true, 17, "", profile_stop + R"({"id":true})"},
    {"ProfileIdFraction", 1.5, 17, "", profile_stop + R"({"id":1.5})"},
    {"ProfileIdWholeAsFloat", 77.0, 17, "", profile_stop + R"({"id":77.0})"},
    {"ProfileIdNegative", -77, 17, "", profile_stop + R"({"id":-77})"},
    {"ProfileIdBeyondLongLong", 18446744073709551615ULL, 17, "", profile_stop + R"({"id":18446744073709551615})"},
    {"ProfileIdObject", Json{{"value", 77}}, 17, "", profile_stop + R"({"id":{"value":77}})"},
    {"ProfileIdArray", Json::array({77}), 17, "", profile_stop + R"({"id":[77]})"},
    {"ProfileIdNull", nullptr, 17, "",
     R"(Collection C: uploading profile "Dock.mobileconfig" failed: the server's answer has no "id": {"id":null})"},
    {"GroupTrue", 130, true, "", group_stop + R"({"id":"a1","parent_id":true})"},
    {"GroupText", 130, "17", "", group_stop + R"({"id":"a1","parent_id":"17"})"},
    {"GroupFraction", 130, 1.5, "", group_stop + R"({"id":"a1","parent_id":1.5})"},
    {"GroupNegative", 130, -17, "", group_stop + R"({"id":"a1","parent_id":-17})"},
    {"GroupObject", 130, Json{{"id", 17}}, "", group_stop + R"({"id":"a1","parent_id":{"id":17}})"},
    // Nothing sends the deployment's id on: one of another type is only left out of the record.
    {"DeploymentIdText", 130, 17, R"({"parent_id":17,"items":["a1",130]})", "", "5", nullptr},
    {"DeploymentIdFraction", 130, 17, R"({"parent_id":17,"items":["a1",130]})", "", 5.5, nullptr},
    {"DeploymentIdNegative", 130, 17, R"({"parent_id":17,"items":["a1",130]})", "", -5, nullptr},
};

// GoogleTest finds this through the type's namespace and uses it to print the parameter. Without
// it the output would show the raw bytes of the struct.
void PrintTo(const IdentifierCase& c, std::ostream* out)
{
    *out << c.name;
}

class FilesetProfileIdentifiers : public FilesetProfilePass, public ::testing::WithParamInterface<IdentifierCase> {};

} // namespace

TEST_P(FilesetProfileIdentifiers, SentOnOnlyAsTheServersWholeNumbers)
{
    const IdentifierCase& c = GetParam();
    const fs::path folder = add_collection("C");
    test_support::write_file(folder / "Tools.fileset", "fileset");
    add_profile(folder, "Dock.mobileconfig");
    // The upload is answered with 201 in each row, so a stop can come only from the id. Capturing
    // c by reference works because the parameter outlives the test body.
    profile_answer = [&c] { return answer(201, {{"id", c.profile_id}}); };
    fileset_answer = answer(200, {{"id", "a1"}, {"parent_id", c.parent_id}});
    write_answers["api/deployments/v1/deployments"] = answer(201, {{"id", c.deployment_id}});

    // Stays empty when the pass completes, so the one comparison below covers both outcomes: the
    // right sentence, or no stop at all.
    std::string stop;
    try {
        engine::fileset_profile_pass(run);
    } catch (const RunError& error) {
        stop = error.what();
    }

    EXPECT_EQ(c.stop, stop);
    const auto moves = rest.bodies_sent_to("api/payloads/v1/payloads/bulk-move");
    const auto deployments = rest.bodies_sent_to("api/deployments/v1/deployments");
    // A row without a move is one that stops. Nothing may be sent after the bad identifier,
    // neither a move nor a deployment, and the log must not show the profile as uploaded.
    if (c.move.empty()) {
        EXPECT_TRUE(moves.empty());
        EXPECT_TRUE(deployments.empty());
        for (const std::string& line : log.lines)
            EXPECT_EQ(line.find("Profile: \"Dock.mobileconfig\""), std::string::npos) << line;
        return;
    }
    ASSERT_EQ(1u, moves.size());
    EXPECT_EQ(c.move, moves.front().dump());
    // Null and 0 both mean no group, so the move is expected but no deployment. Those rows end
    // here, as they have no deployment to look at.
    const bool grouped = c.parent_id.is_number_integer() && c.parent_id != 0;
    ASSERT_EQ(grouped ? 1u : 0u, deployments.size());
    if (!grouped)
        return;
    EXPECT_EQ(c.parent_id, deployments.front()["payloads"].back());
    const Json& deployment = run.record.json()["collections"][0]["deployment"];
    // value() gives null when the member is missing, which is how the rows with a text, fraction
    // or negative id expect it. The deployment still counts as answered, since the server did
    // accept it.
    EXPECT_EQ(c.recorded, deployment.value("id", Json())) << deployment;
    EXPECT_EQ(true, deployment["answered"]);
}

INSTANTIATE_TEST_SUITE_P(Answers, FilesetProfileIdentifiers, ::testing::ValuesIn(identifier_cases),
                         [](const auto& info) { return std::string(info.param.name); });
