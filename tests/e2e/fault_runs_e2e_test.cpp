// Runs that meet a fault and end within seconds: a connection closed on a GET, a body cut short,
// a profile upload answered 500, an identifier of the wrong type, a fileset import that prints
// no identifier, a pack that fails the preflight, the server stopping in the middle of a run, and writes whose answer the run
// does not read but which the server refused or never answered (the run stops at that write). The cases that wait out the back-off or the read
// time-out are in fault_runs_slow_e2e_test.cpp. What every case checks: support/fault_run.h.
#include "support/fault_run.h"

#include <algorithm>
#include <fstream>
#include <iterator>

namespace {

using e2e::FaultCase;
using e2e::FaultRun;
using e2e::FaultRunResult;

const std::string stop_notice = "objects created on the server before this point remain there.";

std::size_t count_of(const std::string& text, const std::string& part)
{
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++count;
    return count;
}

std::size_t payloads_of_type(const Json& state, const std::string& type)
{
    return static_cast<std::size_t>(std::count_if(state["payloads"].begin(), state["payloads"].end(),
                                                  [&](const Json& payload) { return payload["payload_type"] == type; }));
}

std::size_t requests_to(const FaultRunResult& result, const std::string& request)
{
    const std::vector<std::string> sent = e2e::server_requests(result.requests);
    return static_cast<std::size_t>(std::count(sent.begin(), sent.end(), request));
}

std::string profile_fixture(const std::string& name)
{
    std::ifstream in(std::filesystem::path(ZT_SOURCE_DIR) / "tests/fixtures/profiles" / name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

const std::string deployment_post = "POST /api/deployments/v1/deployments";
const std::string custom_field_save = "POST /api/inv/api/v1/custom_field/";

const FaultCase cases[] = {
    {
        "ConnectionClosedOnPayloadRead_RetriedAtOnce",
        {{"tvos", "Apple TV Conference Rooms"}},
        {},
        // The first close meets a kept-alive connection, which libcurl itself opens again once;
        // the second reaches the program as a connection failure.
        Json::array({{{"method", "GET"}, {"path", "/api/payloads/v1/payloads/*"}, {"close_connection", true}, {"times", 2}}}),
        {"GET: https://localhost:443/api/payloads/v1/payloads/", "Error connecting to server",
         "Fileset Group name: Apple TV Conference Rooms and ID: ", "Created Deployment with Fileset Group ID: "},
        true,
        [](const FaultRunResult& result) {
            EXPECT_EQ(result.state["deployments"].size(), 1u);
            EXPECT_EQ(e2e::server_requests(result.requests).back(), "POST /inv/api/v1/query/");
            // The run reads nothing from the deployment's answer, but its record keeps the id.
            ASSERT_EQ(result.state["deployments"].size(), 1u);
            EXPECT_EQ(result.record["collections"][0]["deployment"]["id"], result.state["deployments"][0]["id"])
                << result.record["collections"][0]["deployment"];
        },
    },
    {
        "ProfileUploadAnswered500WithAnId_RunStopsThereAndTheIdIsNotUsed",
        {{"macos", "macOS Security Essentials"}},
        {},
        Json::array({{{"method", "POST"}, {"path", "/api/payloads/v1/apple-profiles"}, {"status", 500},
                      {"body", {{"id", 987654}, {"detail", "Internal error"}}}}}),
        {"POST: https://localhost:443/api/payloads/v1/apple-profiles",
         "\nCollection macOS Security Essentials: uploading profile \"",
         "failed: The server answered POST https://localhost:443/api/payloads/v1/apple-profiles with status 500: "
         "the server failed",
         stop_notice},
        false,
        [](const FaultRunResult& result) {
            const std::string& output = result.run.standard_output;
            EXPECT_EQ(output.find("    Profile: \""), std::string::npos) << "an error answer is no upload";
            EXPECT_EQ(requests_to(result, "POST /api/payloads/v1/payloads/bulk-move"), 0u) << "no id is moved";
            EXPECT_EQ(e2e::server_requests(result.requests).back(), "POST /api/payloads/v1/apple-profiles");
            EXPECT_EQ(result.record["end"]["result"], "stopped");
            const Json& profile = result.record["collections"][0]["profiles"][0];
            EXPECT_EQ(profile["answered"], false) << profile;
            EXPECT_FALSE(profile.contains("id")) << profile;
        },
    },
    // An identifier of another type than the server's whole numbers is not sent on: the run
    // stops at the object whose answer gave it, and says COMPLETED nowhere.
    {
        "ProfileUploadAnsweredTextId_RunStopsBeforeTheMove",
        {{"macos", "macOS Security Essentials"}},
        {},
        Json::array({{{"method", "POST"}, {"path", "/api/payloads/v1/apple-profiles"}, {"status", 201},
                      {"body", {{"id", "77"}}}}}),
        {"POST: https://localhost:443/api/payloads/v1/apple-profiles",
         "\nCollection macOS Security Essentials: uploading profile \"",
         "failed: the server's \"id\" is not a whole number of 0 or more, as the server's identifiers are, so the "
         "run cannot send it on: {\"id\":\"77\"}",
         stop_notice},
        false,
        [](const FaultRunResult& result) {
            EXPECT_EQ(requests_to(result, "POST /api/payloads/v1/payloads/bulk-move"), 0u);
            EXPECT_EQ(e2e::server_requests(result.requests).back(), "POST /api/payloads/v1/apple-profiles");
            EXPECT_EQ(result.run.standard_output.find("COMPLETED"), std::string::npos);
            EXPECT_EQ(result.record["end"]["result"], "stopped");
        },
    },
    {
        "FilesetGroupAnsweredTrue_RunStopsBeforeTheMove",
        {{"tvos", "Apple TV Conference Rooms"}},
        {},
        Json::array({{{"method", "GET"}, {"path", "/api/payloads/v1/payloads/*"}, {"status", 200},
                      {"body", {{"id", "x"}, {"parent_id", true}}}}}),
        {"Fileset: \"Room Signage.fileset\"", "\nCollection Apple TV Conference Rooms: reading the imported fileset ",
         "failed: the server's \"parent_id\" is not a whole number of 0 or more", stop_notice},
        false,
        [](const FaultRunResult& result) {
            EXPECT_EQ(requests_to(result, "POST /api/payloads/v1/payloads/bulk-move"), 0u);
            EXPECT_EQ(requests_to(result, deployment_post), 0u);
            EXPECT_TRUE(result.state["deployments"].empty());
            EXPECT_EQ(result.run.standard_output.find("COMPLETED"), std::string::npos);
        },
    },
    {
        "QueryGroupAnsweredFraction_RunStopsBeforeAnyQuery",
        {{"reports", "Device Health Reports"}},
        {},
        Json::array({{{"method", "POST"}, {"path", "/inv/api/v1/query_group/"}, {"status", 201},
                      {"body", {{"id", 1.5}, {"name", "Device Health Reports"}}}}}),
        {"\nInventory Queries:",
         "\nCollection Device Health Reports: creating the query group failed: the server's \"id\" is not a whole "
         "number of 0 or more",
         stop_notice},
        false,
        [](const FaultRunResult& result) {
            EXPECT_EQ(requests_to(result, "POST /inv/api/v1/query/"), 0u);
            EXPECT_TRUE(result.state["queries"].empty());
            EXPECT_EQ(result.run.standard_output.find("COMPLETED"), std::string::npos);
        },
    },
    {
        // The simulator drops the connection without acting, but the program cannot know that:
        // the deployment was sent again and may exist twice, and the run says so.
        "DeploymentConnectionLost_SentAgainAndAnnouncedAsMaybeTwice",
        {{"tvos", "Apple TV Conference Rooms"}},
        {},
        Json::array({{{"method", "POST"}, {"path", "/api/deployments/v1/deployments"}, {"close_connection", true},
                      {"times", 2}}}),
        {"\nDeployment:", "Error connecting to server",
         "    The first request for the deployment \"Apple TV Conference Rooms\" ended in a lost connection and "
         "may have been carried out, and the server lists nothing to check it against: it was sent again, so it "
         "may now exist twice on the server.",
         "Created Deployment with Fileset Group ID: ", "No devices assigned with Deployment \"Apple TV Conference Rooms\"",
         "COMPLETED",
         "\nThese objects may now exist twice on the server; look for a second copy of each: the deployment "
         "\"Apple TV Conference Rooms\""},
        true,
        [](const FaultRunResult& result) {
            EXPECT_EQ(result.state["deployments"].size(), 1u);
            const Json& deployment = result.record["collections"][0]["deployment"];
            EXPECT_EQ(deployment["may_exist_twice"], true) << deployment;
            EXPECT_EQ(deployment["sent_again_after"], "a lost connection") << deployment;
        },
    },
    {
        "ProfileUploadAnswered500_NotRetriedRunStopsNamingTheProfile",
        {{"macos", "macOS Security Essentials"}},
        {},
        Json::array({{{"method", "POST"}, {"path", "/api/payloads/v1/apple-profiles"}, {"status", 500}}}),
        {"Fileset: \"Nudge Launcher.fileset\"", "Fileset: \"Security Scripts.fileset\"",
         "POST: https://localhost:443/api/payloads/v1/apple-profiles", "500",
         "Collection macOS Security Essentials: ", stop_notice},
        false,
        [](const FaultRunResult& result) {
            const std::vector<std::string> sent = e2e::server_requests(result.requests);
            EXPECT_EQ(std::count(sent.begin(), sent.end(), "POST /api/payloads/v1/apple-profiles"), 1)
                << "a profile upload is tried once";
            EXPECT_EQ(sent.back(), "POST /api/payloads/v1/apple-profiles") << "nothing is sent after the failure";
            EXPECT_EQ(payloads_of_type(result.state, "fileset"), 1u + 2u) << "the seed's and the two imported";
            EXPECT_TRUE(result.state["model_updates"].empty());
        },
    },
    {
        "FilesetImportPrintsNoIdentifier_RunStopsNamingTheFileset",
        {{"windows", "Windows Endpoint Baseline"}},
        {},
        Json::array({{{"method", "POST"}, {"path", "/_sim/admin/import"},
                      {"admin_output", "Zenthora Admin 9.1\nImport finished.\n"}}}),
        {"Fileset: \"Defender Scripts.fileset\"", "Collection Windows Endpoint Baseline: ",
         "Defender Scripts", "no \"DETAIL:\" line", stop_notice},
        false,
        [](const FaultRunResult& result) {
            const std::vector<std::string> sent = e2e::server_requests(result.requests);
            EXPECT_EQ(sent.back(), "POST /api/devices/v1/smart-groups") << "nothing is sent after the failure";
            EXPECT_EQ(result.run.standard_output.find("Office Telemetry Off"), std::string::npos)
                << "the next fileset is not imported";
        },
    },
    {
        "PackFailsPreflight_NothingSentAfterTheTokenCheck",
        {{"reports", "Device Health Reports"}},
        {{"Broken Pack/", ""},
         {"Broken Pack/Inventory.customfields", "[{\"field_name\": \"cf_inventory\", \"display_name\": "},
         {"Broken Pack/IQ_Serials.json", "{\"name\": \"Serial numbers\"}"},
         // The dashboard is what needs the query's "id".
         {"Broken Pack/DR_Serials.json", "{\"widgets\": []}"}},
        {},
        {"Collection packs downloaded:", "Extracted files:", "    Broken Pack",
         "The collection packs were not uploaded because of these problems:", "Pack Extra.zip: Inventory.customfields",
         "Pack Extra.zip: IQ_Serials.json",
         "Nothing was created on the server.  Please correct the packs and re-trigger upload"},
        false,
        [](const FaultRunResult& result) {
            EXPECT_EQ(e2e::server_requests(result.requests),
                      std::vector<std::string>{"GET /api/config/v1/server-license"});
            EXPECT_TRUE(result.state["model_updates"].empty());
            EXPECT_EQ(result.run.standard_output.find("Custom Fields"), std::string::npos);
        },
    },
    {
        // The run rewrites every profile it uploads, which a signature would not survive.
        "SignedProfileInPack_PreflightNamesItAndNothingIsSent",
        {{"tvos", "Apple TV Conference Rooms"}},
        {{"Signed/", ""}, {"Signed/Wi-Fi.mobileconfig", profile_fixture("signed_der_length.mobileconfig")}},
        {},
        {"The collection packs were not uploaded because of these problems:",
         "    Pack Extra.zip: Wi-Fi.mobileconfig is a signed profile, which cannot be read as a property list; put "
         "the unsigned profile in the pack instead (its UUID is renewed, so a signature could not stay valid)",
         "Nothing was created on the server.  Please correct the packs and re-trigger upload"},
        false,
        [](const FaultRunResult& result) {
            EXPECT_EQ(e2e::server_requests(result.requests),
                      std::vector<std::string>{"GET /api/config/v1/server-license"});
        },
    },
    {
        "ServerStopsDuringDeployment_RunEndsSayingTheServerDidNotAnswer",
        {{"tvos", "Apple TV Conference Rooms"}, {"reports", "Device Health Reports"}},
        {},
        // The simulator may take a moment to stop listening, so every copy of the request that
        // still reaches it is dropped too: the five attempts and the one that libcurl itself sends
        // again when a kept-alive connection drops before any answer.
        Json::array({{{"method", "POST"}, {"path", "/api/deployments/v1/deployments"}, {"stop_server", true},
                      {"times", 6}}}),
        {"\nDeployment:", "Error connecting to server",
         "\nCollection Apple TV Conference Rooms: creating the deployment failed: No answer came to POST "
         "https://localhost:443/api/deployments/v1/deployments after 5 attempts",
         "The run stopped during the fileset, profile and deployment pass; " + stop_notice},
        false,
        [](const FaultRunResult& result) {
            EXPECT_EQ(count_of(result.run.standard_output, "Error connecting to server"), 5u);
            // The deployment was never taken: no line says it was created.
            EXPECT_EQ(result.run.standard_output.find("Created Deployment"), std::string::npos);
            EXPECT_EQ(result.run.standard_output.find("No devices assigned with Deployment"), std::string::npos);
            EXPECT_LT(result.took, std::chrono::seconds(60)) << "connection failures are retried without waiting";
            EXPECT_EQ(result.run.standard_output.find("Inventory Queries:"), std::string::npos)
                << "the lost deployment is not blamed on a later step";
            EXPECT_TRUE(result.state["queries"].empty());
        },
    },
    {
        "PayloadListCutShort_RetriedAsLostConnection",
        {{"tvos", "Apple TV Conference Rooms"}},
        {},
        Json::array({{{"method", "GET"}, {"path", "/api/payloads/v1/payloads"}, {"cut_body", true}, {"times", 2}}}),
        {"GET: https://localhost:443/api/payloads/v1/payloads", "Error connecting to server",
         "Error connecting to server", "Getting Custom Fields", "Created Deployment with Fileset Group ID: "},
        true,
        [](const FaultRunResult& result) {
            EXPECT_EQ(requests_to(result, "GET /api/payloads/v1/payloads"), 3u);
            EXPECT_EQ(result.state["deployments"].size(), 1u);
        },
    },
    {
        "DeploymentAnswered400FiveTimes_RunStopsAtTheDeployment",
        {{"tvos", "Apple TV Conference Rooms"}},
        {},
        Json::array({{{"method", "POST"}, {"path", "/api/deployments/v1/deployments"},
                      {"statuses", {400, 400, 400, 400, 400}}}}),
        {"\nDeployment:",
         "\nCollection Apple TV Conference Rooms: creating the deployment failed: The server answered POST "
         "https://localhost:443/api/deployments/v1/deployments with status 400: the server refused the request",
         "The run stopped during the fileset, profile and deployment pass; " + stop_notice},
        false,
        [](const FaultRunResult& result) {
            EXPECT_EQ(requests_to(result, deployment_post), 5u);
            // Every post refused: the stop line follows the heading, and nothing says it was created.
            EXPECT_EQ(result.run.standard_output.find("Created Deployment"), std::string::npos);
            EXPECT_EQ(result.run.standard_output.find("No devices assigned with Deployment"), std::string::npos);
            EXPECT_EQ(e2e::server_requests(result.requests).back(), deployment_post) << "nothing is sent after it";
            EXPECT_TRUE(result.state["deployments"].empty());
            EXPECT_TRUE(result.state["model_updates"].empty());
            EXPECT_EQ(result.run.standard_output.find("Inventory Queries:"), std::string::npos);
        },
    },
    {
        "CustomFieldSaveDroppedFiveTimes_RunStopsAtTheSave",
        {{"tvos", "Apple TV Conference Rooms"}},
        {},
        // One more than the attempts: libcurl itself sends a request again once when a kept-alive
        // connection turns out closed before any answer.
        Json::array({{{"method", "POST"}, {"path", "/api/inv/api/v1/custom_field/"}, {"close_connection", true},
                      {"times", 6}}}),
        {"Created new Custom Field: ", "POST: https://localhost:443/api/inv/api/v1/custom_field/",
         "\nCollection Apple TV Conference Rooms: saving the custom-field list failed: No answer came to POST "
         "https://localhost:443/api/inv/api/v1/custom_field/ after 5 attempts",
         "The run stopped during the smart-group rewrite and custom-field save; nothing was created on the server "
         "before this point, but the request that failed may have been carried out."},
        false,
        [](const FaultRunResult& result) {
            EXPECT_EQ(count_of(result.run.standard_output, "Error connecting to server"), 5u);
            // The deployment was never taken: no line says it was created.
            EXPECT_EQ(result.run.standard_output.find("Created Deployment"), std::string::npos);
            EXPECT_EQ(result.run.standard_output.find("No devices assigned with Deployment"), std::string::npos);
            EXPECT_GE(requests_to(result, custom_field_save), 5u);
            EXPECT_EQ(e2e::server_requests(result.requests).back(), custom_field_save) << "nothing is sent after it";
            EXPECT_TRUE(result.state["smart_groups"].empty());
            EXPECT_TRUE(result.state["model_updates"].empty());
        },
    },
};

TEST_P(FaultRun, EndsSaysWhatHappenedAndLosesNothingLocal)
{
    run_case(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Faults, FaultRun, ::testing::ValuesIn(cases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
