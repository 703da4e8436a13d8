// The words that close a run that did not complete: what happened, in a sentence or two, and
// what the user can do about it. The window shows them in a dialog and at the end of its log
// view; the console prints them as its last lines. Both take them from here, built from how the
// run's record says it ended, so that the two never tell a different story.
#pragma once

#include "common/json.h"

#include <optional>
#include <string>

namespace engine {

// Where the user starts the next run: what to press or type differs, nothing else does.
enum class EndAdvice {
    console, // main_app is run again (with --resume last to take over)
    window,  // Upload is pressed again (and the window offers to resume)
};

struct RunEnding {
    std::string title;         // a few words for a dialog's title
    std::string what_happened; // one or two sentences
    std::string what_next;     // one sentence
};

// The words for a run record's "end" member; none for a run that completed, for a plan, and
// for an end the record does not hold.
std::optional<RunEnding> run_ending(const Json& end, EndAdvice advice);

// Whether a run that ended so stopped on an answer a resume would meet again: a resume sends the
// same request, and an endpoint or object the server does not have (404, 410; an object deleted
// there since the run created it) stops it the same way.
bool resume_meets_the_same_answer(const Json& end);

// The one line the log ends with: what happened, then what to do next.
std::string run_ending_line(const RunEnding& ending);

// The one line that reports a run ended by an exception the run driver let through; what is the
// exception's own words, empty when it has none.
std::string unexpected_end_line(const std::string& what);

} // namespace engine
