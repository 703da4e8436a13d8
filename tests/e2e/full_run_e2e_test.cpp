// CTest labels: plist (it reads or writes property lists, so it also runs against libplist 2.7)
// Every sample pack uploaded in one run, under the macOS and the Windows emulation, to the
// simulator seeded with names that clash with the packs (samples/seed/clashes.json): once by
// main_app with the packs staged in downloads, once by the window with every pack ticked (driven
// through its --script hook). What a run leaves is compared with the files in expected/<host>/:
//   transcript.txt  main_app's whole standard output: prompts, log lines and traces
//   window-log.txt  the window's log view at the end: welcome lines and log lines, no traces
//   requests.txt    every request the simulator answered: method, port, path, status
//   state.json      the simulator's objects at the end
//   dashboards/     the dashboard files written into the pack cache
// Both entries must leave the same requests, state and dashboards.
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
#include "support/full_run_packs.h"
#include "support/masking.h"

#include "support/test_support.h"

#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using e2e::completion_line;
using e2e::EndToEndTest;
using e2e::Host;

enum class Entry { console, window };

struct RunKind {
    Host host;
    Entry entry;
};

std::string kind_name(const RunKind& kind)
{
    return e2e::host_name(kind.host) + (kind.entry == Entry::console ? "_console" : "_window");
}

void PrintTo(const RunKind& kind, std::ostream* out)
{
    *out << kind_name(kind);
}

const std::map<std::string, std::string> tab_labels{{"macos", "macOS"},     {"windows", "Windows"},
                                                    {"android", "Android"}, {"ios", "iOS"},
                                                    {"tvos", "tvOS"},       {"reports", "Reports"}};


class FullRun : public EndToEndTest, public ::testing::WithParamInterface<RunKind> {
protected:
    void make_host_rule_packs()
    {
        for (const e2e::MadePack& pack : e2e::full_run_host_rule_packs())
            make_pack(pack.category, pack.zip_name, pack.members);
    }

    // The window with every pack its host lists ticked, the four details typed, Upload pressed;
    // returns the log view's text once the run is over.
    std::string upload_from_the_window()
    {
        const e2e::Credentials account = credentials();
        const fs::path dump = work_folder() / "window.json";
        const fs::path script = work_folder() / "upload.script";
        std::ofstream out(script);
        for (const auto& [category, label] : tab_labels) {
            std::error_code missing;
            for (const auto& entry : fs::directory_iterator(cache_folder(category), missing)) {
                const std::string name = entry.path().filename().string();
                if (name.ends_with(".zip") || (host() == Host::windows && name.ends_with(".ZIP")))
                    out << "check " << label << " " << name << "\n";
            }
        }
        out << "fill server " << account.server << "\n"
            << "fill admin " << account.admin_user << "\n"
            << "fill password " << account.admin_password << "\n"
            << "fill token " << account.token << "\n"
            << "upload\n"
            << "wait-log " << completion_line << "\n"
            << "wait-idle\n"
            << "dump " << dump.string() << "\n"
            << "quit\n";
        out.close();
        const e2e::ProgramRun run = run_program(program_folder() / "Zenthora Uploader", {"--script", script.string()});
        EXPECT_TRUE(run.finished) << run.standard_output << run.standard_error;
        EXPECT_EQ(run.exit_code, 0) << run.standard_error;
        EXPECT_EQ(run.standard_output.find(account.admin_password), std::string::npos);
        EXPECT_EQ(run.standard_output.find(account.token), std::string::npos);
        return fs::exists(dump) ? e2e::read_json(dump)["log"].get<std::string>() + "\n" : std::string();
    }
};

TEST_P(FullRun, AllSamplePacks_LeaveTheExpectedStateLogAndDashboards)
{
    const RunKind kind = GetParam();
    e2e::SimulatorSetup setup;
    setup.seed = e2e::read_json(e2e::samples_folder() / "seed" / "clashes.json");
    setup.seed["next_ids"] = e2e::id_ranges_seed();
    start_simulator(setup);
    install_program(kind.host);
    for (const auto& [category, pack] : e2e::full_run_sample_packs())
        place_sample_pack(category, pack);
    make_host_rule_packs();
    list_directories_in_name_order();

    std::string output;
    if (kind.entry == Entry::console) {
        stage_cached_packs();
        const e2e::ProgramRun run = run_main_app();
        ASSERT_TRUE(run.finished) << run.standard_output;
        EXPECT_EQ(run.exit_code, 0) << run.standard_error;
        EXPECT_EQ(run.standard_output.find(simulator().setup().admin_password), std::string::npos);
        EXPECT_EQ(run.standard_output.find(simulator().setup().token), std::string::npos);
        output = run.standard_output;
    } else {
        output = upload_from_the_window();
    }
    EXPECT_TRUE(wait_for_model_updates(1));
    simulator().stop();
    const Json state = simulator().state();

    e2e::Masks masks;
    masks.add_folder(sysroot(), "<sysroot>");
    masks.add_folder(base_folder(), "<base>");
    masks.add_folder(work_folder(), "<work>");
    masks.learn_identifiers(state);
    const fs::path folder = e2e::host_name(kind.host);
    e2e::expect_expected_file(folder / (kind.entry == Entry::console ? "transcript.txt" : "window-log.txt"),
                              masks.text(output));
    e2e::expect_expected_file(folder / "requests.txt", e2e::request_lines(simulator().requests(), masks));
    Json masked_state = masks.json(state);
    masked_state.erase("next_ids");
    e2e::expect_expected_file(folder / "state.json", masked_state.dump(2) + "\n");

    std::set<std::string> dashboards;
    for (const auto& entry : fs::directory_iterator(base_folder() / "cache" / "dashboards")) {
        dashboards.insert(entry.path().filename().string());
        e2e::expect_expected_file(folder / "dashboards" / entry.path().filename(),
                                  masks.text(test_support::read_file(entry.path())));
    }
    EXPECT_EQ(dashboards, (std::set<std::string>{"DR_Android Fleet.json", "DR_Device Health.json",
                                                 "DR_Security Overview.json"}));

    // Nothing local is lost: every staged pack is its cached pack, byte for byte; the working
    // copy is gone.
    std::size_t staged = 0;
    for (const auto& [category, label] : tab_labels) {
        std::error_code missing;
        for (const auto& entry : fs::directory_iterator(cache_folder(category), missing)) {
            const fs::path copy = downloads_folder() / entry.path().filename();
            if (fs::exists(copy)) {
                EXPECT_EQ(test_support::read_file(copy), test_support::read_file(entry.path())) << copy;
                ++staged;
            }
        }
    }
    EXPECT_EQ(staged, kind.host == Host::windows || kind.entry == Entry::console ? 9u : 8u);
    EXPECT_TRUE(fs::is_empty(base_folder() / "extracted"));
}

INSTANTIATE_TEST_SUITE_P(HostsAndEntries, FullRun,
                         ::testing::Values(RunKind{Host::macos, Entry::console}, RunKind{Host::macos, Entry::window},
                                           RunKind{Host::windows, Entry::console},
                                           RunKind{Host::windows, Entry::window}),
                         [](const auto& info) { return kind_name(info.param); });

} // namespace
