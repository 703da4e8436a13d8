// Reading members from a server's answer: an answer without the member ends the run with a
// sentence that names the collection and the step.
#pragma once

#include "common/json.h"
#include "engine/resumed_run.h"
#include "engine/run_record.h"

#include <string>

namespace main_app {

struct RunState;

// A write the stopped run sent without getting an answer, made again by this run: the log says
// the object may now exist twice and why the run could not tell (by default, that the server
// lists nothing to check it against), and the run's end repeats it.
void announce_made_again(RunState& run, const std::string& object,
                         const std::string& why = no_list_to_check);
// After the announced write was recorded as sent: its entry is marked may_exist_twice.
void mark_made_again(RunState& run, std::size_t collection, Created kind);
// The same for a write whose stopped run's entry (earlier) shows it sent without an answer, as
// no list of the server can settle.
void mark_if_made_again(RunState& run, const Json& earlier, std::size_t collection, Created kind);

// The member, present and not null.
const Json& answer_member(const Json& answer, const std::string& key, const std::string& collection,
                          const std::string& step);

// The member as a whole number, as the server gives identifiers.
long long answer_whole_number(const Json& answer, const std::string& key, const std::string& collection,
                              const std::string& step);

} // namespace main_app
