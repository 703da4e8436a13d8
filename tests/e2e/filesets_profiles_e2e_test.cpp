// CTest labels: plist (it reads or writes property lists, so it also runs against libplist 2.7)
// Filesets, profiles and deployments: main_app against the simulator and the Admin stand-in.
#include "common/property_list.h"
#include "support/e2e_fixture.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using e2e::EndToEndTest;

// Both profile helpers below read this one file, so the XML and the binary form carry the same
// content.
const fs::path profile_fixture = fs::path(ZT_FIXTURES_DIR) / "profiles" / "identifier_ends_with_uuid.mobileconfig";

// Reads the whole file byte for byte; binary mode keeps line endings as they are. A file that
// cannot be opened gives an empty string rather than an error here.
std::string fixture_profile()
{
    std::ifstream in(profile_fixture, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The XML fixture parsed and written again as a binary property list. Such data begins with
// "bplist00", so a test that later sees "<?xml" knows that the program converted it.
std::string binary_profile()
{
    const std::string xml = fixture_profile();
    return property_list_binary(parse_property_list(xml).get());
}

// Copies the matches in the order the state lists them. The first test relies on that order to
// tell which fileset was imported first.
std::vector<Json> payloads_of_type(const Json& state, const std::string& type)
{
    std::vector<Json> found;
    for (const Json& payload : state["payloads"])
        if (payload["payload_type"] == type)
            found.push_back(payload);
    return found;
}

// Exact name, first match, nullptr when there is none. The pointer leads into the caller's state,
// so that object must outlive it; never pass a temporary such as simulator().state() directly.
const Json* payload_named(const Json& state, const std::string& name)
{
    for (const Json& payload : state["payloads"])
        if (payload["name"] == name)
            return &payload;
    return nullptr;
}

// The simulator records a body as text. Parsing it here lets callers compare dumps without regard
// to the client's spacing; a request recorded without a body throws.
Json body_of(const Json& request)
{
    return Json::parse(request.at("body").get<std::string>());
}

// The newlines on both sides demand a whole line: "ID: 1" is not found in "ID: 12". A line at the
// very start of the output, or one without a newline after it, does not count.
bool has_line(const std::string& output, const std::string& line)
{
    return output.find("\n" + line + "\n") != std::string::npos;
}

class FilesetsProfilesEndToEnd : public EndToEndTest {
protected:
    void start(const e2e::SimulatorSetup& setup = {})
    {
        start_simulator(setup);
        install_program(e2e::Host::macos);
    }

    // The console entry uploads what the window would have staged in downloads.
    void stage(std::string_view zip_name, const std::vector<e2e::PackMember>& members)
    {
        // The copy throws if the target already exists, so a test can stage a given zip name only
        // once.
        const fs::path pack = make_pack("macos", zip_name, members);
        fs::create_directories(base_folder() / "downloads");
        fs::copy_file(pack, base_folder() / "downloads" / pack.filename());
    }

    e2e::ProgramRun upload()
    {
        // The checks are EXPECT because ASSERT cannot be used in a function that returns a value;
        // after a failure the caller still gets the run and goes on.
        e2e::ProgramRun run = run_main_app();
        EXPECT_TRUE(run.finished) << run.standard_output;
        EXPECT_TRUE(has_line(run.standard_output, "COMPLETED.  Enjoy your new material once the Update Model has finished"))
            << run.standard_output << run.standard_error;
        return run;
    }

    std::size_t request_count(std::string_view method, std::string_view path)
    {
        return simulator().requests(method, path).size();
    }

    // Counts by prefix and whatever the method, so a zero also rules out reads and paths that end
    // in an identifier.
    std::size_t requests_beginning(const std::string& prefix)
    {
        const auto all = simulator().requests();
        return static_cast<std::size_t>(std::count_if(all.begin(), all.end(), [&](const Json& request) {
            return request["path"].get<std::string>().starts_with(prefix);
        }));
    }
};

} // namespace

TEST_F(FilesetsProfilesEndToEnd, TwoFilesetsAndOneProfile_OneMoveOfAllThreeAndOneDeployment)
{
    e2e::SimulatorSetup setup;
    // Both the pack's name and its first numbered variant are taken by fileset groups, so the new
    // group has to become "Security Tools 2".
    setup.seed = {{"payloads",
                   {{{"id", 17}, {"name", "Security Tools"}, {"payload_type", "fileset_group"}},
                    {{"id", 18}, {"name", "Security Tools 1"}, {"payload_type", "fileset_group"}}}}};
    start(setup);
    // One fileset is a folder and the other a plain file; both forms have to be imported.
    stage("Security Tools.zip",
              {{"Security Tools/", ""},
               {"Security Tools/Scripts.fileset/", ""},
               {"Security Tools/Scripts.fileset/bin/collect.sh", "#!/bin/sh\necho collect\n"},
               {"Security Tools/Fonts.fileset", "font bytes"},
               {"Security Tools/Dock.mobileconfig", fixture_profile()}});

    const e2e::ProgramRun run = upload();

    const Json state = simulator().state();
    const Json* group = payload_named(state, "Security Tools 2");
    // Stops the test here, since the next line dereferences the pointer.
    ASSERT_NE(group, nullptr) << state.dump(2);
    const Json group_id = (*group)["id"];
    const auto filesets = payloads_of_type(state, "fileset");
    const auto profiles = payloads_of_type(state, "profile");
    ASSERT_EQ(2u, filesets.size());
    ASSERT_EQ(1u, profiles.size());

    // Filesets in the order imported (identifiers increase), as text; then the profile, as a number.
    const Json items = {std::to_string(filesets[0]["id"].get<long long>()),
                        std::to_string(filesets[1]["id"].get<long long>()), profiles[0]["id"]};
    const auto moves = simulator().requests("POST", "/api/payloads/v1/payloads/bulk-move");
    ASSERT_EQ(1u, moves.size());
    // The types matter as well as the order: with filesets 21 and 22 and profile 23 the items must
    // be ["21","22",23].
    EXPECT_EQ((Json{{"parent_id", group_id}, {"items", items}}).dump(), body_of(moves[0]).dump());
    for (const Json& payload : {filesets[0], filesets[1], profiles[0]})
        EXPECT_EQ(group_id, payload["parent_id"]) << payload.dump();

    ASSERT_EQ(1u, state["deployments"].size());
    // The deployment keeps the pack's own name: the seeded clash concerns fileset groups only, so
    // no number is added.
    EXPECT_EQ("Security Tools", state["deployments"][0]["name"]);
    EXPECT_EQ(Json::array({group_id}), state["deployments"][0]["payloads"]);

    const std::string& out = run.standard_output;
    EXPECT_TRUE(has_line(out, "    Fileset Group name: Security Tools 2 and ID: " + group_id.dump())) << out;
    // The log shows the same difference in type, quoting text and leaving the number bare: ['21',
    // '22', 23].
    EXPECT_TRUE(has_line(out, "    Fileset and Profile IDs moved: ['" + items[0].get<std::string>() + "', '" +
                                  items[1].get<std::string>() + "', " + items[2].dump() + "]"))
        << out;
    EXPECT_TRUE(has_line(out, "    No devices assigned with Deployment \"Security Tools\"")) << out;
}

TEST_F(FilesetsProfilesEndToEnd, ProfilesWithoutFilesets_MoveWithNullParentNoDeploymentBinaryUploadedAsXml)
{
    start();
    stage("Dock Profiles.zip",
              {{"Dock Profiles/", ""}, {"Dock Profiles/Dock.mobileconfig", binary_profile()}});

    const e2e::ProgramRun run = upload();

    const auto uploads = simulator().requests("POST", "/api/payloads/v1/apple-profiles");
    ASSERT_EQ(1u, uploads.size());
    // Must come before the next line, because reading a missing key of a const Json is undefined.
    ASSERT_TRUE(uploads[0].contains("body")) << "the upload was not text";
    EXPECT_TRUE(uploads[0]["body"].get<std::string>().starts_with("<?xml")) << uploads[0].dump();

    const Json state = simulator().state();
    const auto profiles = payloads_of_type(state, "profile");
    ASSERT_EQ(1u, profiles.size());
    const auto moves = simulator().requests("POST", "/api/payloads/v1/payloads/bulk-move");
    ASSERT_EQ(1u, moves.size());
    // Without filesets there is no group to move into, yet the profile is still sent, with an
    // explicit null parent.
    EXPECT_EQ((Json{{"parent_id", nullptr}, {"items", {profiles[0]["id"]}}}).dump(), body_of(moves[0]).dump());
    EXPECT_EQ(0u, request_count("POST", "/api/deployments/v1/deployments"));
    EXPECT_EQ(0u, requests_beginning("/_sim/admin/import"));
    EXPECT_TRUE(has_line(run.standard_output, "    Fileset Group name: None and ID: None")) << run.standard_output;
}

TEST_F(FilesetsProfilesEndToEnd, NeitherFilesetsNorProfiles_SendsNothingOfThePass)
{
    start();
    stage("Notes.zip", {{"Notes/", ""}, {"Notes/readme.txt", "nothing to upload\n"}});

    const e2e::ProgramRun run = upload();

    // The trailing slash takes in the bulk move and reads of single payloads but not
    // apple-profiles, which is counted separately below.
    EXPECT_EQ(0u, requests_beginning("/api/payloads/v1/payloads/"));
    EXPECT_EQ(0u, request_count("POST", "/api/payloads/v1/apple-profiles"));
    EXPECT_EQ(0u, request_count("POST", "/api/deployments/v1/deployments"));
    EXPECT_EQ(0u, requests_beginning("/_sim/admin/import"));
    EXPECT_EQ(std::string::npos, run.standard_output.find("Moving Filesets and Profiles")) << run.standard_output;
}

TEST_F(FilesetsProfilesEndToEnd, FilesetGroupComesBackNull_LogsNoneAndNoDeployment)
{
    e2e::SimulatorSetup setup;
    // Reads of a single payload are answered with a null parent, so the program cannot learn the
    // group's identifier from them although the import itself succeeds.
    setup.faults = {{"rules",
                     {{{"method", "GET"},
                       {"path", "/api/payloads/v1/payloads/*"},
                       {"steps", {{{"status", 200}, {"body", {{"id", 1}, {"name", "Tools"}, {"parent_id", nullptr}}}}}}}}}};
    start(setup);
    stage("Tools.zip", {{"Tools/", ""}, {"Tools/Tools.fileset", "tool bytes"}});

    const e2e::ProgramRun run = upload();

    const Json state = simulator().state();
    const auto filesets = payloads_of_type(state, "fileset");
    ASSERT_EQ(1u, filesets.size());
    const std::string fileset_id = std::to_string(filesets[0]["id"].get<long long>());
    const auto moves = simulator().requests("POST", "/api/payloads/v1/payloads/bulk-move");
    ASSERT_EQ(1u, moves.size());
    // The move names the imported fileset by its real identifier, not the 1 in the faked answer,
    // and goes out with a null parent.
    EXPECT_EQ((Json{{"parent_id", nullptr}, {"items", {fileset_id}}}).dump(), body_of(moves[0]).dump());
    EXPECT_EQ(0u, request_count("POST", "/api/deployments/v1/deployments"));
    // The group's name is still logged when only its identifier is unknown; in the run with
    // profiles alone both are None.
    EXPECT_TRUE(has_line(run.standard_output, "    Fileset Group name: Tools and ID: None")) << run.standard_output;
    EXPECT_TRUE(has_line(run.standard_output, "    Fileset and Profile IDs moved: ['" + fileset_id + "']"))
        << run.standard_output;
}
