// One run of main_app against a simulator that follows a fault script, with the program's real
// time-outs and back-off. Shared by fault_runs_e2e_test (quick cases) and
// fault_runs_slow_e2e_test (cases that wait out a back-off or the 30-second read time-out).
//
// Every case checks the same three things, then its own:
//   - the run ends: main_app exits with status 0 well within the time limit;
//   - it says what happened: the lines the case expects appear in its output, in order, and the
//     completion line appears exactly when the case expects the run to complete;
//   - nothing local is lost: the staged packs and the pack cache are byte for byte as they were.
// ZT_E2E_SHOW_OUTPUT=1 prints each run's output.
#pragma once

#include "support/e2e_fixture.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace e2e {

// Every file under a folder with its bytes, by path relative to it.
std::map<std::string, std::string> snapshot(const std::filesystem::path& folder);

struct FaultRunResult {
    ProgramRun run;
    Json state;                 // the simulator's objects at the end
    std::vector<Json> requests; // the simulator's request log
    Json record;                // the run record main_app kept in cache/logs (null: none)
    std::chrono::steady_clock::duration took{};
};

struct FaultCase {
    const char* name;
    std::vector<std::pair<std::string, std::string>> sample_packs; // category, pack
    std::vector<PackMember> extra_pack;                             // staged as "Extra.zip" when not empty
    Json faults;                                                    // the simulator's fault script
    std::vector<std::string> expected_in_order;                     // texts of the output, in this order
    bool completes = false;
    std::function<void(const FaultRunResult&)> check;               // the case's own checks
};

void PrintTo(const FaultCase& fault_case, std::ostream* out);

class FaultRun : public EndToEndTest, public ::testing::WithParamInterface<FaultCase> {
protected:
    FaultRunResult run_case(const FaultCase& fault_case);
};

// The request log without the Admin stand-in's control requests, as "METHOD PATH" lines.
std::vector<std::string> server_requests(const std::vector<Json>& requests);

} // namespace e2e
