#include "modules/process_runner.h"

#include "modules/zenthora_admin.h"
#include "platform/process.h"

#include <utility>

namespace zenthora_admin {

ProcessResult run_process_and_wait(const std::vector<std::string>& argv, bool capture_output)
{
    platform::ChildOutcome outcome = platform::run_child_and_wait(argv, capture_output);
    return ProcessResult{outcome.started, outcome.exit_code, std::move(outcome.standard_output)};
}

bool start_process_detached(const std::vector<std::string>& argv)
{
    return platform::start_child_detached(argv);
}

} // namespace zenthora_admin
