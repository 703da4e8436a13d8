// Runs that meet a fault and end within seconds: a connection closed on a GET, a profile upload
// answered 500, a fileset import that prints no identifier, a pack that fails the preflight and
// the server stopping in the middle of a run. The cases that wait out the back-off or the read
// time-out are in fault_runs_slow_e2e_test.cpp. What every case checks: support/fault_run.h.
#include "support/fault_run.h"

#include <algorithm>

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
         {"Broken Pack/IQ_Serials.json", "{\"name\": \"Serial numbers\"}"}},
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
        "ServerStopsDuringDeployment_RunEndsSayingTheServerDidNotAnswer",
        {{"tvos", "Apple TV Conference Rooms"}, {"reports", "Device Health Reports"}},
        {},
        Json::array({{{"method", "POST"}, {"path", "/api/deployments/v1/deployments"}, {"stop_server", true}}}),
        {"No devices assigned with Deployment \"Apple TV Conference Rooms\"", "Error connecting to server",
         "Inventory Queries:", "Collection ", stop_notice},
        false,
        [](const FaultRunResult& result) {
            EXPECT_GE(count_of(result.run.standard_output, "Error connecting to server"), 5u);
            EXPECT_LT(result.took, std::chrono::seconds(60)) << "connection failures are retried without waiting";
            EXPECT_TRUE(result.state["queries"].empty());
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
