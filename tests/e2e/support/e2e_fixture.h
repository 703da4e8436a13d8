// End-to-end test fixture: the real executables against a fresh Zenthora server simulator,
// inside the private network namespace that CTest puts every e2e test in (run by hand with
// `build/dev/sim/with-simulator.sh --no-simulator -- build/dev/tests/e2e/<test> ...`).
//
// Typical test:
//
//   TEST_F(EndToEndTest, Upload_SamplePack_CreatesItsQueries)
//   {
//       e2e::SimulatorSetup setup;
//       setup.seed = e2e::read_json(e2e::samples_folder() / "seed" / "clashes.json");
//       start_simulator(setup);                 // 127.0.0.1:443 and :20445, ready on return
//       install_program(e2e::Host::macos);      // program folder, base folder, SYSROOT, Admin
//       place_sample_pack("reports", "Device Health Reports");   // base/cache/reports/...zip
//       const e2e::ProgramRun run = run_main_app();              // credentials on stdin
//       ASSERT_TRUE(run.finished) << run.standard_output;
//       const Json state = simulator().state();                  // the server's objects
//       const std::vector<Json> requests = simulator().requests(); // the request log
//   }
//
// Folders (all under one temporary work folder, removed after the test):
//   program_folder()   P: P/main_app, P/"Zenthora Uploader", P/_internal/templates/deployment.json,
//                      P/_internal/media/... (executables hard-linked from the build)
//   base_folder()      the parent of P under the macos emulation, P itself under windows;
//                      holds cache/, downloads/, extracted/
//   sysroot()          ZENTHORA_UPLOADER_SYSROOT, with the Admin stand-in at admin_path():
//                      macos   "/Applications/Zenthora/Zenthora Admin.app/Contents/MacOS/Zenthora Admin"
//                      windows "C:/Program Files/Zenthora/admin/ZenthoraAdmin.exe"
//   simulator().data_folder()   ca.pem, requests.jsonl, state.json, sim.out (see sim/README.md)
//
// The programs run with ZENTHORA_UPLOADER_HOST, ZENTHORA_UPLOADER_SYSROOT, SSL_CERT_FILE (the
// simulator's test authority), ZENTHORA_SIM_DATA (which leads the Admin stand-in to the
// simulator) and XDG_CONFIG_HOME (work folder/user-config: the program's settings) set, and
// QT_QPA_PLATFORM=offscreen; after list_directories_in_name_order() also
// with support/name_ordered_listing.cpp preloaded (in NTFS's order under the windows host).
//
// Expected files (tests/e2e/expected/) are compared with expect_expected_file(); with the
// environment variable ZT_E2E_UPDATE_EXPECTED=1 the test writes what it got there instead
// (review the difference with git before committing it).
#pragma once

#include "common/json.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QProcess;

namespace e2e {

// The last line of a run that completed.
inline constexpr std::string_view completion_line =
    "COMPLETED.  Enjoy your new material once the Update Model has finished";

enum class Host { macos, windows };

std::string host_name(Host host); // "macos" or "windows"
void PrintTo(Host host, std::ostream* out);

// Where the build put the sample packs: samples_folder()/cache/<category>/<pack>.zip and
// samples_folder()/seed/*.json.
std::filesystem::path samples_folder();

Json read_json(const std::filesystem::path& path);

// The folder of the expected files in the source tree: tests/e2e/expected.
std::filesystem::path expected_folder();
// Compares `actual` with the expected file at expected_folder() / relative, showing the first
// line that differs; with ZT_E2E_UPDATE_EXPECTED=1 writes `actual` there instead.
void expect_expected_file(const std::filesystem::path& relative, const std::string& actual);

struct SimulatorSetup {
    Json seed = Json::object();  // starting objects (sim/README.md); a state dump works too
    Json faults = Json::array(); // fault script (sim/core/faults.h)
    std::string token = "e2e-token-7f3a9c";
    std::string admin_user = "zt admin";
    std::string admin_password = "p@ss word \"'$;|&";
};

// A running zenthora-sim on 127.0.0.1:443 and 127.0.0.1:20445.
class SimulatorProcess {
public:
    SimulatorProcess(const SimulatorSetup& setup, const std::filesystem::path& data_folder);
    ~SimulatorProcess();
    SimulatorProcess(const SimulatorProcess&) = delete;
    SimulatorProcess& operator=(const SimulatorProcess&) = delete;

    // SIGTERM, then waits; afterwards state() reads the state.json written at exit.
    void stop();
    bool running() const;

    // The server's objects: live while running, else the dump written at exit.
    Json state() const;
    // Every request the simulator answered (or dropped), in order; see sim/core/request_log.h.
    std::vector<Json> requests() const;
    // The requests with this method and path, in order.
    std::vector<Json> requests(std::string_view method, std::string_view path) const;
    // The requests a stall or a late answer holds now, as "METHOD PATH" (empty once stopped).
    std::vector<std::string> held() const;

    const std::filesystem::path& data_folder() const { return data_folder_; }
    std::filesystem::path ca_file() const { return data_folder_ / "ca.pem"; }
    const SimulatorSetup& setup() const { return setup_; }
    // What the simulator printed (sim.out).
    std::string output() const;

private:
    struct Process;
    SimulatorSetup setup_;
    std::filesystem::path data_folder_;
    std::unique_ptr<Process> process_;
};

struct Credentials {
    std::string server = "localhost";
    std::string token;
    std::string admin_user;
    std::string admin_password;
};

struct ProgramRun {
    bool finished = false; // false: killed after the time limit
    int exit_code = -1;
    std::string standard_output;
    std::string standard_error;
};

// Starts a program set up in process, writes standard_input to it and waits at most limit; a
// program still running then is killed (SIGKILL), as it is as soon as kill_when, when given,
// holds (asked every 50 ms).
ProgramRun run_started_program(QProcess& process, const std::string& standard_input, std::chrono::seconds limit,
                               const std::function<bool()>& kill_when = {});

// One member of a pack made by a test; a name ending in "/" is a folder entry.
struct PackMember {
    std::string name;
    std::string bytes;
};

class EndToEndTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    void start_simulator(const SimulatorSetup& setup = {});
    SimulatorProcess& simulator();

    // Lays out the program folder, the base folder and the SYSROOT with the Admin stand-in; with
    // a parent folder (UTF-8), the program and base folders lie inside a folder of that name.
    void install_program(Host host, std::string_view parent_folder = {});
    // A macOS preference file of the Admin application with these recent servers, for USER
    // = user (the programs then run with that USER).
    void write_macos_preferences(const Json& recent_servers, const std::string& user = "e2e-user");

    Host host() const { return host_; }
    const std::filesystem::path& work_folder() const { return work_; }
    const std::filesystem::path& program_folder() const { return program_; }
    const std::filesystem::path& base_folder() const { return base_; }
    const std::filesystem::path& sysroot() const { return sysroot_; }
    std::filesystem::path admin_path() const;
    std::filesystem::path cache_folder(std::string_view category) const;

    // Copies samples_folder()/cache/<category>/<pack>.zip into the cache.
    void place_sample_pack(std::string_view category, std::string_view pack);
    // Copies a zip file into the cache, under its own name.
    void place_pack(std::string_view category, const std::filesystem::path& zip);
    // Copies every cached pack (".zip" in any case) into downloads, tab by tab in the order of
    // the window's Upload (macos, windows, ios, android, tvos, reports), as if every row were
    // ticked; which of them a run takes is then up to the host's rules.
    void stage_cached_packs();
    std::filesystem::path downloads_folder() const { return base_ / "downloads"; }
    // Writes a zip file with these members, in this order, into the cache; returns its path.
    std::filesystem::path make_pack(std::string_view category, std::string_view zip_name,
                                    const std::vector<PackMember>& members);

    // The simulator's account and token, server "localhost".
    Credentials credentials() const;
    // main_app with the four credentials on standard input, in prompt order.
    ProgramRun run_main_app(std::chrono::seconds limit = std::chrono::seconds(180));
    ProgramRun run_main_app(const Credentials& credentials, std::chrono::seconds limit = std::chrono::seconds(180));
    // main_app with the four credentials on standard input and these arguments.
    ProgramRun run_main_app_with_arguments(const std::vector<std::string>& arguments);
    // The window program running the developer script in the file script.
    ProgramRun run_window_script(const std::filesystem::path& script);
    // The script lines that type the four credentials into the window.
    std::string fill_details_script() const;
    // Any program with the test environment (see the header comment) plus `extra`.
    ProgramRun run_program(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                           const std::string& standard_input = {},
                           const std::map<std::string, std::string>& extra = {},
                           std::chrono::seconds limit = std::chrono::seconds(180));
    // main_app with the four credentials on standard input, ended with SIGKILL as soon as
    // kill_when holds, or after limit.
    ProgramRun run_main_app_killed_when(const std::function<bool()>& kill_when,
                                        std::chrono::seconds limit = std::chrono::seconds(60));

    // From now on the programs list directories in name order (support/name_ordered_listing.cpp),
    // so that packs and pack files are taken in the same order on every machine.
    void list_directories_in_name_order() { name_ordered_listing_ = true; }

    // The same program started with the test environment and left running, its standard input
    // written and closed, its standard output and error both written to output_file.
    std::unique_ptr<QProcess> start_program(const std::filesystem::path& program,
                                            const std::vector<std::string>& arguments,
                                            const std::string& standard_input,
                                            const std::filesystem::path& output_file);

    // Waits until the simulator has recorded this many model updates (they run detached).
    bool wait_for_model_updates(std::size_t count, std::chrono::seconds limit = std::chrono::seconds(20));

    // For a fixture that lays out the program itself (the Wine tests): the folders that the
    // helpers above use.
    void use_folders(Host host, const std::filesystem::path& program, const std::filesystem::path& base,
                     const std::filesystem::path& sysroot);

private:
    void write_admin_locator();
    // The program, its arguments and the test environment (see the header comment) plus extra.
    void set_up_program(QProcess& process, const std::filesystem::path& program,
                        const std::vector<std::string>& arguments, const std::map<std::string, std::string>& extra);

    std::filesystem::path work_;
    std::filesystem::path program_;
    std::filesystem::path base_;
    std::filesystem::path sysroot_;
    Host host_ = Host::macos;
    std::optional<std::string> user_;
    bool name_ordered_listing_ = false;
    std::unique_ptr<SimulatorProcess> simulator_;
};

// The new fileset's identifier as the uploader reads it from an import's output: the second
// word inside the first parentheses of the first line holding "DETAIL:".
std::optional<std::string> detail_identifier(std::string_view output);

} // namespace e2e
