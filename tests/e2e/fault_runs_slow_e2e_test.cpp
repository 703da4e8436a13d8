// Runs that wait out the program's real back-off and read time-out: a burst of 503 answers
// (2 + 4 + 8 seconds of back-off), a POST on which the server stays silent for longer than the
// 30-second read time-out, one it carries out but answers only after that time-out, an import of
// the Admin tool that takes longer than the 30 seconds after which a wait is said, and a bulk move answered 503 until the client gives up (2 + 4 + 8 +
// 16 + 2 seconds), which stops the run there. CTest labels these "slow" and starts them first so that they
// wait beside the other tests. What every case checks: support/fault_run.h.
#include "support/fault_run.h"

#include <algorithm>

namespace {

using e2e::FaultCase;
using e2e::FaultRun;
using e2e::FaultRunResult;

const FaultCase cases[] = {
    {
        "BurstOf503OnQueries_RiddenOutByTheBackOff",
        {{"reports", "Device Health Reports"}},
        {},
        Json::array({{{"method", "POST"}, {"path", "/inv/api/v1/query/"}, {"statuses", {503, 503, 503}}}}),
        {"Waiting 2 seconds for retry", "Waiting 4 seconds for retry", "Waiting 8 seconds for retry",
         "Dashboard file created: "},
        true,
        [](const FaultRunResult& result) {
            EXPECT_EQ(result.state["queries"].size(), 4u) << "every query created once";
            EXPECT_GE(result.took, std::chrono::seconds(14)) << "the back-off really waited";
        },
    },
    {
        "SilentServerOnSmartGroupPost_ReadTimeOutThenRetried",
        {{"android", "Android Fleet Inventory"}},
        {},
        // Silent for 35 seconds, then a gateway time-out that the client no longer waits for.
        Json::array({{{"method", "POST"}, {"path", "/api/devices/v1/smart-groups"}, {"stall_seconds", 35},
                      {"status", 504}}}),
        {"POST: https://localhost:443/api/devices/v1/smart-groups",
         "\n    Still waiting for the server's answer to POST https://localhost:443/api/devices/v1/smart-groups: "
         "30 s\n",
         "Read timeout", "Waiting 2 seconds for retry",
         "Created Smart Group \"Android - managed Play account missing\" with ID: ", "Dashboard file created: "},
        true,
        [](const FaultRunResult& result) {
            EXPECT_EQ(result.state["smart_groups"].size(), 1u);
            EXPECT_GE(result.took, std::chrono::seconds(32)) << "30 seconds of silence and 2 of back-off";
            EXPECT_LT(result.took, std::chrono::seconds(45)) << "the read time-out is 30 seconds, not the stall";
        },
    },
    {
        // The server creates the group at once but answers after the client stopped waiting: the
        // second attempt creates it again, and the run says so by name, marks it and repeats it.
        "SmartGroupAnsweredLate_SentAgainAndAnnouncedAsMaybeTwice",
        {{"android", "Android Fleet Inventory"}},
        {},
        Json::array({{{"method", "POST"}, {"path", "/api/devices/v1/smart-groups"}, {"late_seconds", 33}}}),
        {"POST: https://localhost:443/api/devices/v1/smart-groups", "Read timeout", "Waiting 2 seconds for retry",
         "    The first request for the smart group \"Android - managed Play account missing\" ended in a read "
         "time-out and may have been carried out, and the server lists nothing to check it against: it was sent "
         "again, so it may now exist twice on the server.",
         "Created Smart Group \"Android - managed Play account missing\" with ID: ", "COMPLETED",
         "\nThese objects may now exist twice on the server; look for a second copy of each: the smart group "
         "\"Android - managed Play account missing\""},
        true,
        [](const FaultRunResult& result) {
            EXPECT_EQ(result.state["smart_groups"].size(), 2u) << "the late answer's group and the second one";
            const Json& group = result.record["collections"][0]["smart_groups"][0];
            EXPECT_EQ(group["may_exist_twice"], true) << group;
            EXPECT_EQ(group["sent_again_after"], "a read time-out") << group;
            EXPECT_GE(result.took, std::chrono::seconds(32)) << "30 seconds of silence and 2 of back-off";
        },
    },
    {
        // The Admin tool's import waits on the server for longer than a waiting interval.
        "AdminImportSlow_WaitSaidInTheLogWhileItLasts",
        {{"tvos", "Apple TV Conference Rooms"}},
        {},
        Json::array({{{"method", "POST"}, {"path", "/_sim/admin/import"}, {"stall_seconds", 32}}}),
        {"\n    Still waiting for the Zenthora Admin tool to import \"", ": 30 s\n",
         "Fileset Group name: Apple TV Conference Rooms and ID: "},
        true,
        [](const FaultRunResult& result) {
            const std::string& output = result.run.standard_output;
            EXPECT_EQ(output.find("Still waiting for the Zenthora Admin tool to import \""),
                      output.rfind("Still waiting for the Zenthora Admin tool to import \""))
                << "one line for a wait of one interval";
            EXPECT_GE(result.took, std::chrono::seconds(32)) << "the import really waited";
        },
    },
    {
        "BulkMoveAnswered503FiveTimes_RunStopsAtTheMove",
        {{"tvos", "Apple TV Conference Rooms"}},
        {},
        Json::array({{{"method", "POST"}, {"path", "/api/payloads/v1/payloads/bulk-move"},
                      {"statuses", {503, 503, 503, 503, 503}}}}),
        {"Fileset Group name: Apple TV Conference Rooms and ID: ", "Waiting 2 seconds for retry", "Waiting 4 seconds for retry",
         "Waiting 8 seconds for retry", "Waiting 16 seconds for retry", "Waiting 2 seconds for retry",
         "\nCollection Apple TV Conference Rooms: moving the filesets and profiles into the fileset group failed: "
         "The server answered POST https://localhost:443/api/payloads/v1/payloads/bulk-move with status 503: the "
         "server failed",
         "The run stopped during the fileset, profile and deployment pass; objects created on the server before "
         "this point remain there."},
        false,
        [](const FaultRunResult& result) {
            const std::vector<std::string> sent = e2e::server_requests(result.requests);
            const std::string move = "POST /api/payloads/v1/payloads/bulk-move";
            EXPECT_EQ(std::count(sent.begin(), sent.end(), move), 5);
            EXPECT_EQ(sent.back(), move) << "nothing is sent after it";
            EXPECT_TRUE(result.state["deployments"].empty());
            EXPECT_TRUE(result.state["model_updates"].empty());
            EXPECT_EQ(result.run.standard_output.find("Created Deployment"), std::string::npos);
            EXPECT_EQ(result.run.standard_output.find("IDs moved"), std::string::npos) << "the move was never taken";
            EXPECT_GE(result.took, std::chrono::seconds(32)) << "the back-off waited after every attempt";
        },
    },
};

TEST_P(FaultRun, EndsSaysWhatHappenedAndLosesNothingLocal)
{
    run_case(GetParam());
}

INSTANTIATE_TEST_SUITE_P(SlowFaults, FaultRun, ::testing::ValuesIn(cases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
