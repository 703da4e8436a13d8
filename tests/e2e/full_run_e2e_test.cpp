// Every sample pack uploaded in one run of main_app, under the macOS and the Windows emulation,
// to the simulator seeded with names that clash with the packs (samples/seed/clashes.json).
// What the run leaves is compared with the files in expected/<host>/:
//   transcript.txt  main_app's whole standard output: prompts, log lines and traces
//   requests.txt    every request the simulator answered: method, port, path, status
//   state.json      the simulator's objects at the end
//   dashboards/     the dashboard files written into the pack cache, byte for byte
// Temporary folders, fresh profile UUIDs and the simulator's identifiers are masked
// (support/masking.h). Directories list in name order (support/name_ordered_listing.cpp), as on
// the hosts' own file systems, so packs and pack files come in the same order everywhere.
//
// Two packs made here show the host rules besides the samples: "Capital Suffix.ZIP" (taken on
// Windows only) and "Host Rules.zip", whose member names differ in what Windows makes of them:
// patterns matched without regard to case, backslashes as folder separators, reserved
// characters replaced by "_".
//
// To rewrite the expected files after a deliberate change:
//   ZT_E2E_UPDATE_EXPECTED=1 ctest --preset dev -R FullRun
// and review the difference with git.
#include "support/e2e_fixture.h"
#include "support/masking.h"

#include "support/test_support.h"

#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using e2e::EndToEndTest;
using e2e::Host;

const std::vector<std::pair<std::string, std::string>> sample_packs{
    {"macos", "macOS Security Essentials"},  {"macos", "macOS Accessibility Defaults"},
    {"windows", "Windows Endpoint Baseline"}, {"ios", "iOS Wi-Fi Onboarding"},
    {"android", "Android Fleet Inventory"},   {"tvos", "Apple TV Conference Rooms"},
    {"reports", "Device Health Reports"},
};

std::string query_file(int id, const std::string& name)
{
    return Json{{"id", id}, {"name", name}, {"query", "SELECT device_name FROM devices"}}.dump(2) + "\n";
}

class FullRun : public EndToEndTest, public ::testing::WithParamInterface<Host> {
protected:
    void make_host_rule_packs()
    {
        make_pack("windows", "Host Rules.zip",
                  {{"Host Rules/", ""},
                   {"Host Rules/IQ_Aspect 16:9.json", query_file(61, "Displays by aspect ratio")},
                   {"Host Rules/iq_lower case.json", query_file(62, "Query file named in lower case")},
                   {"Host Rules\\IQ_Backslash.json", query_file(63, "Member named with a backslash")},
                   {"Host Rules/Notes.CUSTOMFIELDS",
                    R"([{"field_name": "cf_host_notes", "display_name": "Host Notes"}])"}});
        make_pack("windows", "Capital Suffix.ZIP",
                  {{"Capital Suffix/", ""}, {"Capital Suffix/IQ_Windows Only.json", query_file(71, "Windows only")}});
    }

    std::string request_lines(e2e::Masks& masks)
    {
        std::string lines;
        for (const Json& request : simulator().requests()) {
            lines += request["method"].get<std::string>() + " " + std::to_string(request["port"].get<int>()) + " " +
                     masks.text(request["path"].get<std::string>()) + " -> " +
                     (request["status"].is_null() ? std::string("no answer") : request["status"].dump());
            if (request.contains("fault"))
                lines += " (" + request["fault"].get<std::string>() + ")";
            lines += "\n";
        }
        return lines;
    }
};

TEST_P(FullRun, AllSamplePacks_LeaveTheExpectedStateTranscriptAndDashboards)
{
    e2e::SimulatorSetup setup;
    setup.seed = e2e::read_json(e2e::samples_folder() / "seed" / "clashes.json");
    setup.seed["next_ids"] = e2e::id_ranges_seed();
    start_simulator(setup);
    install_program(GetParam());
    for (const auto& [category, pack] : sample_packs)
        place_sample_pack(category, pack);
    make_host_rule_packs();
    stage_cached_packs();
    std::map<std::string, std::string> staged;
    for (const auto& entry : fs::directory_iterator(downloads_folder()))
        staged[entry.path().filename().string()] = test_support::read_file(entry.path());
    list_directories_in_name_order();

    const e2e::ProgramRun run = run_main_app();

    ASSERT_TRUE(run.finished) << run.standard_output;
    EXPECT_EQ(run.exit_code, 0) << run.standard_error;
    EXPECT_TRUE(wait_for_model_updates(1));
    simulator().stop();
    const Json state = simulator().state();

    e2e::Masks masks;
    masks.add_folder(sysroot(), "<sysroot>");
    masks.add_folder(base_folder(), "<base>");
    masks.add_folder(work_folder(), "<work>");
    masks.learn_identifiers(state);
    const std::string folder = e2e::host_name(GetParam());
    e2e::expect_expected_file(fs::path(folder) / "transcript.txt", masks.text(run.standard_output));
    e2e::expect_expected_file(fs::path(folder) / "requests.txt", request_lines(masks));
    Json masked_state = masks.json(state);
    masked_state.erase("next_ids");
    e2e::expect_expected_file(fs::path(folder) / "state.json", masked_state.dump(2) + "\n");

    std::set<std::string> dashboards;
    for (const auto& entry : fs::directory_iterator(base_folder() / "cache" / "dashboards")) {
        dashboards.insert(entry.path().filename().string());
        e2e::expect_expected_file(fs::path(folder) / "dashboards" / entry.path().filename(),
                                  masks.text(test_support::read_file(entry.path())));
    }
    EXPECT_EQ(dashboards, (std::set<std::string>{"DR_Android Fleet.json", "DR_Device Health.json",
                                                 "DR_Security Overview.json"}));

    // Nothing local is lost: the staged packs are as they were, the working copy is gone.
    for (const auto& [name, bytes] : staged)
        EXPECT_EQ(test_support::read_file(downloads_folder() / name), bytes) << name;
    EXPECT_TRUE(fs::is_empty(base_folder() / "extracted"));
    EXPECT_EQ(run.standard_output.find(simulator().setup().admin_password), std::string::npos);
    EXPECT_EQ(run.standard_output.find(simulator().setup().token), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Hosts, FullRun, ::testing::Values(Host::macos, Host::windows),
                         [](const auto& info) { return e2e::host_name(info.param); });

} // namespace
