// The plan preview: what a run would create on the server, under the names it would choose,
// computed by the passes' own code against the server's current lists, without sending a write.
#pragma once

#include <string>
#include <vector>

namespace engine {

class RunRecord;
struct RunState;

// Fills the run's record with what the passes would create: each pass goes as in a run, in
// planning mode, so that its writes are recorded as planned and nothing is sent, imported,
// rewritten or written, and its own lines and traces are not shown.
void plan_passes(RunState& run);

// The plan as the user reads it, ending with the line that says nothing was sent.
std::vector<std::string> plan_lines(const RunRecord& plan);

} // namespace engine
