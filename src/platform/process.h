// Starting programs with an argument list, never through a shell: posix_spawn on macOS and the
// other POSIX systems, CreateProcessW on Windows.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace platform {

struct ChildOutcome {
    bool started = false;
    int exit_code = -1;          // -1 when the child did not end normally (a signal, a crash)
    std::string standard_output; // UTF-8, when captured
};

// Called on the waiting thread each time another interval has passed while the child runs.
struct WaitTicks {
    std::chrono::milliseconds every{0}; // 0: never
    std::function<void()> tick;
};

// Runs argv (argv[0] is the program's path; no search of PATH) and waits for it with no time
// limit. Standard input is the null device; standard error is the console's. With
// capture_output the standard output is read until the child closes it and returned as UTF-8
// (the tool writes in the system's encoding); otherwise it goes to the null device.
ChildOutcome run_child_and_wait(const std::vector<std::string>& argv, bool capture_output,
                                const WaitTicks& ticks = {});

// Starts argv and returns at once. Standard input and output are the null device, standard
// error the console's; the child is never left behind as a zombie. False when it cannot start.
bool start_child_detached(const std::vector<std::string>& argv);

// The command line CreateProcessW is given for argv, as UTF-16: each argument quoted so that
// the child's CommandLineToArgvW (and the C runtime's parser) gives back exactly argv. The
// program's path is always quoted and taken as it is (a Windows file name holds no quote).
std::u16string windows_command_line(const std::vector<std::string>& argv);

} // namespace platform
