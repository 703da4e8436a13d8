// Runs that wait out the program's real back-off and read time-out: a burst of 503 answers
// (2 + 4 + 8 seconds of back-off) and a POST on which the server stays silent for longer than
// the 30-second read time-out. CTest labels these "slow" and starts them first so that they
// wait beside the other tests. What every case checks: support/fault_run.h.
#include "support/fault_run.h"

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
        {"POST: https://localhost:443/api/devices/v1/smart-groups", "Read timeout", "Waiting 2 seconds for retry",
         "Created Smart Group \"Android - managed Play account missing\" with ID: ", "Dashboard file created: "},
        true,
        [](const FaultRunResult& result) {
            EXPECT_EQ(result.state["smart_groups"].size(), 1u);
            EXPECT_GE(result.took, std::chrono::seconds(32)) << "30 seconds of silence and 2 of back-off";
            EXPECT_LT(result.took, std::chrono::seconds(45)) << "the read time-out is 30 seconds, not the stall";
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
