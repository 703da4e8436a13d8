/*
 * Pulls single members out of a server's answer and turns a bad one into a RunError that carries
 * the collection, the step and an excerpt of the answer. The strict identifier reader builds on
 * answer_member and the nullable one on the strict one, while recorded_identifier stands apart
 * because it gives null instead of ending the run. announce_made_again writes to the log and to
 * the run's list of possible duplicates.
 */
#include "engine/passes/server_answers.h"

#include "engine/base/log_text.h"
#include "engine/base/run_error.h"
#include "engine/base/whole_number.h"
#include "engine/passes/run_state.h"

namespace engine {

void announce_made_again(RunState& run, const std::string& object, const std::string& why)
{
    // run.resumed is dereferenced unchecked, so a call needs a run that takes over from a stopped
    // one.
    log_text(run.planning ? run.plan_view : run.log_view, maybe_twice_line(*run.resumed, object, why));
    run.may_exist_twice.push_back(object);
}

const Json& answer_member(const Json& answer, const std::string& key, const std::string& collection,
                          const std::string& step)
{
    if (answer.is_object()) {
        const auto member = answer.find(key);
        // A null counts as missing here: {"id": null} ends the run just as {} does.
        if (member != answer.end() && !member->is_null())
            return *member;
    }
    throw RunError::in_collection(collection,
                                  step + " failed: the server's answer has no \"" + key + "\": " + json_excerpt(answer));
}

long long answer_identifier(const Json& answer, const std::string& key, const std::string& collection,
                            const std::string& step)
{
    const auto identifier = server_identifier(answer_member(answer, key, collection, step));
    if (!identifier)
        throw RunError::in_collection(collection, step + " failed: the server's \"" + key +
                                                      "\" is not a whole number of 0 or more, as the server's "
                                                      "identifiers are, so the run cannot send it on: " +
                                                      json_excerpt(answer));
    return *identifier;
}

Json answer_identifier_or_null(const Json& answer, const std::string& key, const std::string& collection,
                               const std::string& step)
{
    // Only a key that is present and null gives null; a missing key falls through and ends the run
    // in answer_member.
    if (answer.is_object())
        if (const auto member = answer.find(key); member != answer.end() && member->is_null())
            return nullptr;
    return answer_identifier(answer, key, collection, step);
}

Json recorded_identifier(const Json& answer, const std::string& key)
{
    if (answer.is_object())
        if (const auto member = answer.find(key); member != answer.end())
            if (const auto identifier = server_identifier(*member))
                return *identifier;
    return nullptr;
}

} // namespace engine
