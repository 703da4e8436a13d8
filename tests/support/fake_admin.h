// A stand-in for the Admin tool's runners: it records every command line it is given and answers
// each run with the next output the test queued, so that passes and runs start no process.
#pragma once

#include "modules/zenthora_admin.h"

#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace test_support {

class FakeAdmin {
public:
    FakeAdmin() { reset(); }
    // Installs a fresh Admin state for a macOS host with the tool installed at tool_path; the
    // calls, the outputs and the exit code are forgotten.
    void reset();
    ~FakeAdmin();
    FakeAdmin(const FakeAdmin&) = delete;
    FakeAdmin& operator=(const FakeAdmin&) = delete;

    static constexpr const char* tool_path = "/Applications/Zenthora Admin";
    static constexpr const char* user = "admin";
    static constexpr const char* password = "pass word";

    // Every command line, the waited-for and the detached ones, in the order given.
    std::vector<std::vector<std::string>> calls;
    // The standard output of the next runs waited for, one each; none left: nothing printed.
    std::deque<std::string> outputs;
    int exit_code = 0; // of every run waited for
    bool started = true; // false: every run waited for could not be started, for start_problem
    std::string start_problem;
    std::string abnormal_end; // not empty: every run waited for ended so ("signal 11 (SIGSEGV)")
    // Sees each command line as it is given (detached: started without waiting).
    std::function<void(const std::vector<std::string>& argv, bool detached)> on_call;
    // Given what a run waited for is told, while it "runs": a test can tell it of a long wait.
    std::function<void(const zenthora_admin::WhileWaiting& while_waiting)> while_running;
};

} // namespace test_support
