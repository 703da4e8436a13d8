// Reading members from a server's answer: an answer without the member ends the run with a
// sentence that names the collection and the step.
#pragma once

#include "common/json.h"

#include <string>

namespace main_app {

struct RunState;

// A write the stopped run sent without getting an answer, made again by this run: the log says
// the object may now exist twice, and the run's end repeats it.
void announce_made_again(RunState& run, const std::string& object);

// The member, present and not null.
const Json& answer_member(const Json& answer, const std::string& key, const std::string& collection,
                          const std::string& step);

// The member as a whole number, as the server gives identifiers.
long long answer_whole_number(const Json& answer, const std::string& key, const std::string& collection,
                              const std::string& step);

} // namespace main_app
