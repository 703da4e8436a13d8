#include "modules/process_runner.h"

#include "common/trace.h"
#include "modules/zenthora_admin.h"
#include "platform/process.h"

#include <future>
#include <utility>

namespace zenthora_admin {

namespace {

// The child is run and read on a thread of its own, so that this thread, the one the run waits
// on, can say how long the wait has lasted while the reading and the waiting block.
platform::ChildOutcome run_telling_while_waiting(const std::vector<std::string>& argv, bool capture_output,
                                                 const WhileWaiting& while_waiting)
{
    std::future<platform::ChildOutcome> child = std::async(
        std::launch::async, [&argv, capture_output] { return platform::run_child_and_wait(argv, capture_output); });
    for (int intervals = 1; child.wait_for(while_waiting.every) == std::future_status::timeout; ++intervals)
        while_waiting.tell(intervals * while_waiting.every);
    return child.get();
}

} // namespace

// Starting the Admin tool is a wait on it: what was traced before is written out first.
ProcessResult run_process_and_wait(const std::vector<std::string>& argv, bool capture_output,
                                   const WhileWaiting& while_waiting)
{
    flush_traces();
    platform::ChildOutcome outcome =
        while_waiting.tell && while_waiting.every.count() > 0
            ? run_telling_while_waiting(argv, capture_output, while_waiting)
            : platform::run_child_and_wait(argv, capture_output);
    return ProcessResult{outcome.started, outcome.exit_code, std::move(outcome.standard_output)};
}

bool start_process_detached(const std::vector<std::string>& argv)
{
    flush_traces();
    return platform::start_child_detached(argv);
}

} // namespace zenthora_admin
