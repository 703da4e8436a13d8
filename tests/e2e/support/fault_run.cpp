/*
 * Puts one fault case through a full run and checks what it leaves behind. The simulator starts
 * with the case's fault script, the packs are staged and cached, and both folders are snapshotted
 * before main_app runs. Afterwards the simulator is stopped, its state and requests go into the
 * result, and the snapshots are compared with new ones. The checks are EXPECTs, which record a
 * failure and carry on, so the later checks and the case's own still run.
 */
#include "support/fault_run.h"

#include "support/test_support.h"

#include <cstdlib>
#include <iostream>
#include <map>

namespace fs = std::filesystem;

namespace e2e {

// Only regular files are recorded, so an empty folder that appears or vanishes makes no difference
// to a comparison. The error code keeps a folder that does not exist from throwing: it gives an
// empty map.
std::map<std::string, std::string> snapshot(const fs::path& folder)
{
    std::map<std::string, std::string> files;
    std::error_code missing;
    for (const auto& entry : fs::recursive_directory_iterator(folder, missing))
        if (entry.is_regular_file())
            files[fs::relative(entry.path(), folder).string()] = test_support::read_file(entry.path());
    return files;
}

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// FaultCase; without it a parameter would be printed as raw bytes.
void PrintTo(const FaultCase& fault_case, std::ostream* out)
{
    *out << fault_case.name;
}

std::vector<std::string> server_requests(const std::vector<Json>& requests)
{
    std::vector<std::string> lines;
    for (const Json& request : requests)
        if (!request["path"].get<std::string>().starts_with("/_sim/"))
            lines.push_back(request["method"].get<std::string>() + " " + request["path"].get<std::string>());
    return lines;
}

FaultRunResult FaultRun::run_case(const FaultCase& fault_case)
{
    SimulatorSetup setup;
    setup.seed = read_json(samples_folder() / "seed" / "clashes.json");
    // A case that sets no faults holds null here; the simulator still gets a "rules" list, an
    // empty one.
    setup.faults = Json{{"rules", fault_case.faults.is_null() ? Json::array() : fault_case.faults}};
    start_simulator(setup);
    install_program(Host::macos);
    for (const auto& [category, pack] : fault_case.sample_packs)
        place_sample_pack(category, pack);
    if (!fault_case.extra_pack.empty())
        make_pack("macos", "Extra.zip", fault_case.extra_pack);
    stage_cached_packs();
    list_directories_in_name_order();
    // Taken after the last staging step and before the run, so a later difference comes from the
    // run and not from the set-up.
    const auto staged = snapshot(downloads_folder());
    const auto cached = snapshot(base_folder() / "cache");

    FaultRunResult result;
    const auto start = std::chrono::steady_clock::now();
    result.run = run_main_app(std::chrono::seconds(150));
    // Read before the wait below, so the duration covers main_app alone.
    result.took = std::chrono::steady_clock::now() - start;
    // The wait has to come before stop(), while the simulator can still take requests.
    if (fault_case.completes) {
        EXPECT_TRUE(wait_for_model_updates(1));
    }
    simulator().stop();
    result.state = simulator().state();
    result.requests = simulator().requests();

    // Without a logs folder the loop does not run and the record stays null.
    std::error_code no_logs;
    for (const auto& entry : fs::directory_iterator(base_folder() / "cache" / "logs", no_logs))
        if (entry.path().extension() == ".json")
            result.record = read_json(entry.path());

    const std::string& output = result.run.standard_output;
    if (std::getenv("ZT_E2E_SHOW_OUTPUT"))
        std::cout << output << result.run.standard_error;
    EXPECT_TRUE(result.run.finished) << "main_app did not end within 150 seconds:\n" << output;
    EXPECT_EQ(result.run.exit_code, 0) << result.run.standard_error;
    // Each search starts after the previous match. With texts "A" then "B" and output "B A", "A"
    // is found at 2, the search for "B" starts at 3 and fails. A missing text leaves the position
    // alone, so the texts after it are still looked for.
    std::size_t from = 0;
    for (const std::string& text : fault_case.expected_in_order) {
        const std::size_t at = output.find(text, from);
        EXPECT_NE(at, std::string::npos) << "Missing, or out of order: \"" << text << "\"\nOutput:\n" << output;
        if (at != std::string::npos)
            from = at + text.size();
    }
    const std::string completion_as_a_line = "\n" + std::string(completion_line) + "\n";
    EXPECT_EQ(output.find(completion_as_a_line) != std::string::npos, fault_case.completes) << output;
    EXPECT_EQ(snapshot(downloads_folder()), staged) << "the staged packs changed";
    auto cached_after = snapshot(base_folder() / "cache");
    // The run's own output folders (its dashboards, its log and record) and the folder's lock.
    std::erase_if(cached_after, [](const auto& file) {
        return file.first.starts_with("dashboards") || file.first.starts_with("logs") || file.first == "run.lock";
    });
    EXPECT_EQ(cached_after, cached) << "the pack cache changed";
    EXPECT_EQ(output.find(setup.admin_password), std::string::npos);
    EXPECT_EQ(output.find(setup.token), std::string::npos);
    // An empty std::function would throw when called, and a case need not have a check of its own.
    if (fault_case.check)
        fault_case.check(result);
    return result;
}

} // namespace e2e
