// What both systems' runners share: the overload that keeps the output read.
#include "platform/process.h"

#include "common/input_limits.h"

namespace platform {

ChildOutcome run_child_and_wait(const std::vector<std::string>& argv, bool capture_output)
{
    std::string kept;
    const auto keep = [&kept](std::string_view text) {
        const std::size_t room = input_limits::max_admin_output_bytes - kept.size();
        kept.append(text.substr(0, room));
    };
    ChildOutcome outcome =
        run_child_and_wait(argv, capture_output ? ChildOutput::read : ChildOutput::discarded, keep);
    outcome.standard_output = std::move(kept);
    return outcome;
}

} // namespace platform
