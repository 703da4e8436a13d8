// Posting an object whose answer a pass needs, and reading members from that answer. A request
// that fails, gets no answer, or gets one without the member ends the run with a sentence that
// names the collection and the step.
#pragma once

#include "common/json.h"
#include "engine/resumed_run.h"
#include "engine/run_record.h"
#include "modules/url_requests.h"

#include <cstddef>
#include <optional>
#include <string>

namespace main_app {

struct RunState;

// The step reads as "creating the query group" in "... when creating the query group".
Json post_for_answer(const url_requests::Endpoint& endpoint, const Json& body, const std::string& collection,
                     const std::string& step);

// Posts where no answer is read; a request the REST client gives up on still ends the run.
void post_without_answer(const url_requests::Endpoint& endpoint, const Json& body, const std::string& collection,
                         const std::string& step);

// The same with a body already written as JSON text, for a body posted many times.
void post_text_without_answer(const url_requests::Endpoint& endpoint, std::string json_text,
                              const std::string& collection, const std::string& step);

// An answer with an error status (400 to 599) is no result, whatever it holds: an id in it names
// nothing the server created. Ends the run naming the step and the status.
void refuse_error_answer(const Json& answer, const std::string& collection, const std::string& step);

// After a write that creates an object: when the REST client sent it again after an attempt the
// server may have carried out, the log names the object (as "smart group \"X\""), the record
// marks its entry, and the run's end repeats it.
void note_if_sent_again(RunState& run, std::size_t collection, Created kind, const std::string& object);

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
