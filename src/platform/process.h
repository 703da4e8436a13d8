// Starting programs with an argument list, never through a shell: posix_spawn on macOS and the
// other POSIX systems, CreateProcessW on Windows.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct ChildOutcome {
    bool started = false;
    int exit_code = -1;          // -1 when the child did not end normally (a signal, a crash)
    std::string start_problem;   // when not started: the system's words for why
    // When it did not end by its own exit: "signal 11 (SIGSEGV)", "exception 0xC0000005".
    std::string abnormal_end;
    std::string standard_output{}; // UTF-8, when captured by the overload that keeps it
};

// What becomes of the child's standard output and standard error.
enum class ChildOutput {
    discarded,        // output to the null device; errors to the console
    read,             // output read; errors to the console
    read_with_errors, // output and errors read together, in the order the child wrote them
};

// Gets what is read of the child, as UTF-8 (the tool writes in the system's encoding), piece by
// piece as it comes: a character split between two reads comes whole in the later piece.
using ChildOutputSink = std::function<void(std::string_view text)>;

// Called on the waiting thread each time another interval has passed while the child runs.
struct WaitTicks {
    std::chrono::milliseconds every{0}; // 0: never
    std::function<void()> tick;
};

// Runs argv (argv[0] is the program's path; no search of PATH) and waits for it with no time
// limit, ticking meanwhile. Standard input is the null device. What is read is handed to the
// sink and never kept here, and everything the child writes is read until it closes its end, so
// that the child never blocks on a full pipe whatever it prints.
ChildOutcome run_child_and_wait(const std::vector<std::string>& argv, ChildOutput output,
                                const ChildOutputSink& sink, const WaitTicks& ticks = {});

// The same, with capture_output: the standard output read and returned, its first
// input_limits::max_admin_output_bytes kept and the rest read and dropped; without: discarded.
ChildOutcome run_child_and_wait(const std::vector<std::string>& argv, bool capture_output);

// Starts argv and returns at once. Standard input and output are the null device, standard
// error the console's; the child is never left behind as a zombie. False when it cannot start.
bool start_child_detached(const std::vector<std::string>& argv);

// The command line CreateProcessW is given for argv, as UTF-16: each argument quoted so that
// the child's CommandLineToArgvW (and the C runtime's parser) gives back exactly argv. The
// program's path is always quoted and taken as it is (a Windows file name holds no quote).
std::u16string windows_command_line(const std::vector<std::string>& argv);

} // namespace platform
