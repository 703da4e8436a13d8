// The local Zenthora Admin application: the host platform and where the Admin executable is
// (fixed at start-up), its store of recent servers, and its command line (account check,
// fileset import, model update).
#pragma once

#include "common/json.h"
#include "platform/process.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <string_view>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace zenthora_admin {

// What a run of the tool waited for gives back.
enum class AdminOutput {
    output,            // its standard output is read; its standard error goes to the console
    output_and_errors, // both are read together
};

// How the tool's run ended, with what the run reads of its output; standard_output holds what was
// read, up to input_limits::max_admin_output_bytes.
struct ProcessResult : platform::ChildOutcome {
    // The first line holding "DETAIL:", wherever it lies in the output.
    std::optional<std::string> detail_line{};
    std::vector<std::string> last_lines{}; // the last lines read that are not blank
};

// The result of a run that ended so and printed output, read as the real runner reads it.
ProcessResult process_result(platform::ChildOutcome ended, std::string_view output);

// Who is told, on the thread that waits, each time another interval has passed while the Admin
// tool runs, and how long it has run by then.
struct WhileWaiting {
    std::chrono::milliseconds every{std::chrono::seconds(30)};
    std::function<void(std::chrono::milliseconds waited)> tell; // empty: nobody
};

// Process-wide state. The process runners are the seam tests replace.
struct State {
    std::string os_type;        // "macos" or "windows"
    std::string zt_admin_path;  // as shown in messages: the path actually used
    bool admin_installed = false;
    std::string admin_user;
    std::string admin_password;

    // Runs argv (argv[0] is the program) without a shell and waits for it, with no time limit,
    // reading what output names as it comes, however much the tool prints. while_waiting is told
    // of a long wait.
    std::function<ProcessResult(const std::vector<std::string>& argv, AdminOutput output,
                                const WhileWaiting& while_waiting)>
        run_and_wait;
    // Starts argv and returns at once; standard output discarded, no process left to reap.
    std::function<bool(const std::vector<std::string>& argv)> start_detached;
    // Told a line ("Still waiting for the Zenthora Admin tool to import \"X.fileset\": 30 s")
    // each waiting_interval while the tool runs, on the thread that waits. Empty: nobody.
    std::function<void(const std::string& line)> still_waiting;
    std::chrono::milliseconds waiting_interval{std::chrono::seconds(30)};

    State(); // the program's runners (posix_spawn, CreateProcessW)
};

State& state();

// Start-up: fixes os_type, zt_admin_path and admin_installed. On a host that is neither macOS
// nor Windows, prints the system's platform identifier and ends the process with status 0.
void discover_platform();

std::string current_os();
std::pair<bool, std::string> admin_found();

// Recent server records (rsAddr, rsName, rsPort) from the Admin application's store.
std::vector<Json> user_server_list();

// Console entry: ask_user asks for the administrator name, ask_password for its password. Each
// returns the answer standard input ended before ("the Zenthora Admin user name", "the Zenthora
// Admin password"), or nothing when it was given.
std::optional<std::string> ask_user();
std::optional<std::string> ask_password();

class AdminError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// How the account check ended, as far as the tool's run tells.
struct AccountCheck {
    enum class Outcome {
        accepted,         // exit status 0
        failed,           // another exit status: the account refused, or the server not reached
        not_started,      // problem says why
        ended_abnormally, // problem says how (a signal, a crash)
    };
    Outcome outcome = Outcome::failed;
    int exit_code = -1;
    std::string problem;
    std::vector<std::string> last_lines; // of its output and errors together, the password masked
};

// Runs the credential check; its output and errors are read (not left to the console), so
// that the log can show its last lines wherever the run's log goes.
AccountCheck check_account(const std::string& server_dns);

bool zt_admin_auth_check(const std::string& server_dns);

// The new fileset's identifier; throws AdminError when the tool's output does not hold one.
std::string upload_fileset(const std::string& server_dns, const std::filesystem::path& fileset,
                           const std::string& fileset_group);

void update_model(const std::string& server_dns);

// The identifier in the first "DETAIL:" line of an import's output, or nothing.
std::optional<std::string> fileset_id_from_output(std::string_view output);
// The first line of an import's output that holds "DETAIL:", or nothing.
std::optional<std::string> first_detail_line(std::string_view output);
// The second word of the line's first parenthesised text, or nothing.
std::optional<std::string> fileset_id_from_detail_line(std::string_view line);

} // namespace zenthora_admin
