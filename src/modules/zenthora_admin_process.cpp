#include "modules/zenthora_admin_process.h"

#include "common/trace.h"
#include "modules/zenthora_admin_output.h"
#include "modules/zenthora_admin.h"
#include "platform/process.h"

#include <utility>

namespace zenthora_admin {

// Starting the Admin tool is a wait on it: what was traced before is written out first.
namespace {

ProcessResult with_output(platform::ChildOutcome ended, AdminOutputReader& reader)
{
    ProcessResult result{std::move(ended)};
    reader.finish();
    result.last_lines = reader.last_lines();
    result.detail_line = reader.take_detail_line();
    result.standard_output = reader.take_kept();
    return result;
}

// The ticks of the wait as while_waiting is told them: how long the tool has run.
platform::WaitTicks ticks_telling(const WhileWaiting& while_waiting, int& intervals)
{
    platform::WaitTicks ticks;
    if (while_waiting.tell) {
        ticks.every = while_waiting.every;
        ticks.tick = [&while_waiting, &intervals] { while_waiting.tell(++intervals * while_waiting.every); };
    }
    return ticks;
}

} // namespace

ProcessResult run_process_and_wait(const std::vector<std::string>& argv, AdminOutput output,
                                   const WhileWaiting& while_waiting)
{
    flush_traces();
    AdminOutputReader reader;
    int intervals = 0;
    platform::ChildOutcome outcome = platform::run_child_and_wait(
        argv, output == AdminOutput::output_and_errors ? platform::ChildOutput::read_with_errors : platform::ChildOutput::read,
        [&reader](std::string_view text) { reader.read(text); }, ticks_telling(while_waiting, intervals));
    return with_output(std::move(outcome), reader);
}

ProcessResult process_result(platform::ChildOutcome ended, std::string_view output)
{
    AdminOutputReader reader;
    reader.read(output);
    return with_output(std::move(ended), reader);
}

bool start_process_detached(const std::vector<std::string>& argv)
{
    flush_traces();
    return platform::start_child_detached(argv);
}

} // namespace zenthora_admin
