// The plan preview: what a run would create on the server, under the names it would choose,
// computed by the passes' own code against the server's current lists, without sending a write.
#pragma once

#include <string>
#include <vector>

namespace main_app {

class RunRecord;
struct RunState;

// Fills the run's record with what the passes would create, each kind of member's plan in the
// run's order: the custom-field naming pass itself (it sends nothing) for the custom-field names,
// then each later pass's plan. Nothing is sent, imported or rewritten.
void plan_passes(RunState& run);

// The plan as the user reads it, ending with the line that says nothing was sent.
std::vector<std::string> plan_lines(const RunRecord& plan);

} // namespace main_app
