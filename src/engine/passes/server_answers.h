// Reading members from a server's answer: an answer without the member ends the run with a
// sentence that names the collection and the step.
#pragma once

#include "common/json.h"
#include "engine/record/resumed_run.h"
#include "engine/record/run_record.h"

#include <string>

namespace engine {

struct RunState;

// A write the stopped run sent without getting an answer, made again by this run: the log says
// the object may now exist twice and why the run could not tell (by default, that the server
// lists nothing to check it against), and the run's end repeats it. A plan says it too, in the
// log it is shown in.
void announce_made_again(RunState& run, const std::string& object,
                         const std::string& why = no_list_to_check);

// The member, present and not null.
const Json& answer_member(const Json& answer, const std::string& key, const std::string& collection,
                          const std::string& step);

// The member as an identifier the run can send on: a whole number from 0 to the largest long
// long, as the server's JSON gives identifiers. Anything else (the text "77", true, 1.5, an
// object, a negative number) ends the run naming the member and showing the answer, before the
// value reaches another request.
long long answer_identifier(const Json& answer, const std::string& key, const std::string& collection,
                            const std::string& step);

// The same for a member that may be null, which says there is no such object (a payload outside
// any group): null, or the identifier. The member itself must be there.
Json answer_identifier_or_null(const Json& answer, const std::string& key, const std::string& collection,
                               const std::string& step);

// The member as an identifier for the record only, where a value of another type is left out
// (null) rather than ending a run for what nobody sends on.
Json recorded_identifier(const Json& answer, const std::string& key);

} // namespace engine
