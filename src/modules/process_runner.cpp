#include "modules/process_runner.h"

#include "common/trace.h"
#include "modules/zenthora_admin.h"
#include "platform/process.h"

#include <utility>

namespace zenthora_admin {

// Starting the Admin tool is a wait on it: what was traced before is written out first.
ProcessResult run_process_and_wait(const std::vector<std::string>& argv, bool capture_output,
                                   const WhileWaiting& while_waiting)
{
    flush_traces();
    platform::WaitTicks ticks;
    int intervals = 0;
    if (while_waiting.tell) {
        ticks.every = while_waiting.every;
        ticks.tick = [&] { while_waiting.tell(++intervals * while_waiting.every); };
    }
    platform::ChildOutcome outcome = platform::run_child_and_wait(argv, capture_output, ticks);
    return ProcessResult{outcome.started, outcome.exit_code, std::move(outcome.standard_output)};
}

bool start_process_detached(const std::vector<std::string>& argv)
{
    flush_traces();
    return platform::start_child_detached(argv);
}

} // namespace zenthora_admin
