// What the full runs upload, shared by the emulated full run (e2e/full_run_e2e_test.cpp) and
// the one under Wine (wine/full_run_wine_test.cpp), which compare with the same expected files.
#pragma once

#include "support/e2e_fixture.h"
#include "support/masking.h"

#include <string>
#include <utility>
#include <vector>

namespace e2e {

// Every sample pack: category and pack name.
const std::vector<std::pair<std::string, std::string>>& full_run_sample_packs();

// Two packs made by the test that show the hosts' rules: "Capital Suffix.ZIP" (taken on Windows
// only) and "Host Rules.zip", whose member names differ in what Windows makes of them: patterns
// matched without regard to case, backslashes as folder separators, reserved characters
// replaced by "_".
struct MadePack {
    std::string category;
    std::string zip_name;
    std::vector<PackMember> members;
};
const std::vector<MadePack>& full_run_host_rule_packs();

// The simulator's request log as the expected requests.txt has it: method, port, masked path,
// status (and the fault), one request a line.
std::string request_lines(const std::vector<Json>& requests, Masks& masks);

} // namespace e2e
