// Every sample pack, and the two packs that show the hosts' rules, uploaded in one run by
// main_app.exe of the Windows zip under Wine, to the simulator seeded with names that clash with
// the packs. The simulator's final state and the requests it saw must equal the expected files
// of the emulated Windows run (tests/e2e/expected/windows/): the emulation is our reading of
// Windows, and this run is Windows code that nobody on this team wrote. Wine lists directories in
// NTFS's order (names compared after upcasing), as the emulated run's listings do.
#include "support/full_run_packs.h"
#include "support/masking.h"
#include "support/wine_fixture.h"

#include <algorithm>
#include <fstream>

namespace fs = std::filesystem;

namespace {

using FullRunUnderWine = wine::WineTest;

TEST_F(FullRunUnderWine, MainAppExe_AllSamplePacks_LeaveTheEmulatedWindowsRunsStateAndRequests)
{
    e2e::SimulatorSetup setup;
    setup.seed = e2e::read_json(e2e::samples_folder() / "seed" / "clashes.json");
    setup.seed["next_ids"] = e2e::id_ranges_seed();
    start_simulator(setup);
    install_windows_program();
    for (const auto& [category, pack] : e2e::full_run_sample_packs())
        place_sample_pack(category, pack);
    for (const e2e::MadePack& pack : e2e::full_run_host_rule_packs())
        make_pack(pack.category, pack.zip_name, pack.members);
    stage_cached_packs();

    const e2e::ProgramRun run = run_main_app_exe(credentials());
    ASSERT_TRUE(run.finished) << run.standard_output << run.standard_error;
    EXPECT_EQ(run.exit_code, 0) << run.standard_output << run.standard_error;
    EXPECT_EQ(run.standard_output.find(simulator().setup().admin_password), std::string::npos);
    EXPECT_EQ(run.standard_output.find(simulator().setup().token), std::string::npos);
    EXPECT_TRUE(wait_for_model_updates(1));
    simulator().stop();
    const Json state = simulator().state();

    e2e::Masks masks;
    masks.add_folder(windows_path(base_folder()), "<base>");
    masks.learn_identifiers(state);
    e2e::expect_expected_file("windows/requests.txt", e2e::request_lines(simulator().requests(), masks));
    Json masked_state = masks.json(state);
    masked_state.erase("next_ids");
    // The fileset paths handed to the Admin tool are made with the host's own separator: "\" here,
    // "/" in the emulation on Linux, which cannot make another. Compared with "/" once every one
    // is seen to be a Windows path.
    for (Json& payload : masked_state["payloads"]) {
        if (!payload.contains("source_path"))
            continue;
        std::string path = payload["source_path"].get<std::string>();
        EXPECT_TRUE(path.starts_with("<base>\\") && path.find('/') == std::string::npos) << path;
        std::replace(path.begin(), path.end(), '\\', '/');
        payload["source_path"] = path;
    }
    e2e::expect_expected_file("windows/state.json", masked_state.dump(2) + "\n");
    if (HasFailure()) {
        std::ofstream(work_folder() / "main_app.out", std::ios::binary) << run.standard_output;
        ADD_FAILURE() << "main_app.exe's output:\n" << run.standard_output << run.standard_error;
    }
}

} // namespace
