#include "engine/server_answers.h"

#include "engine/log_text.h"
#include "engine/run_error.h"
#include "engine/run_state.h"
#include "engine/whole_number.h"

namespace main_app {

namespace {

// Enough of an answer to see what the server said (usually an error body), not a whole page.
std::string answer_excerpt(const Json& answer)
{
    constexpr std::size_t longest = 300;
    // With the replace handler, invalid UTF-8 in the answer is substituted; the default handler
    // would throw here and hide the failure being reported.
    std::string text = answer.dump(-1, ' ', false, Json::error_handler_t::replace);
    // An answer of 301 bytes is cut to 300 and gets the dots; one of exactly 300 stays whole.
    if (text.size() > longest)
        text = text.substr(0, longest) + "...";
    return text;
}

std::string failure_start(const std::string& collection, const std::string& step)
{
    return "Collection " + collection + ": " + step;
}

} // namespace

Json post_for_answer(const url_requests::Endpoint& endpoint, const Json& body, const std::string& collection,
                     const std::string& step)
{
    std::optional<Json> answer;
    try {
        answer = url_requests::url_post(endpoint, body, true);
    } catch (const url_requests::RequestError& error) {
        throw RunError(failure_start(collection, step) + " failed: " + error.what());
    }
    if (!answer)
        throw RunError(failure_start(collection, step) + " failed: the server gave no answer");
    refuse_error_answer(*answer, collection, step);
    return std::move(*answer);
}

void refuse_error_answer(const Json& answer, const std::string& collection, const std::string& step)
{
    // The answer's own content is not judged, only the recorded status: 400 and 599 end the run,
    // while 399, 600 or no status at all let the answer through.
    const url_requests::State& client = url_requests::state();
    const std::optional<long> status = client.last_post_status;
    if (status && *status >= 400 && *status <= 599)
        throw RunError(failure_start(collection, step) + " failed: " +
                       url_requests::answered_with_status(client.last_post_request, *status, answer.dump()));
}

void post_without_answer(const url_requests::Endpoint& endpoint, const Json& body, const std::string& collection,
                         const std::string& step)
{
    try {
        url_requests::url_post(endpoint, body);
    } catch (const url_requests::RequestError& error) {
        throw RunError(failure_start(collection, step) + " failed: " + error.what());
    }
}

void post_text_without_answer(const url_requests::Endpoint& endpoint, std::string json_text,
                              const std::string& collection, const std::string& step)
{
    try {
        // The text is moved onward, so a caller that posts the same body again must pass a copy.
        url_requests::url_post_json_text(endpoint, std::move(json_text));
    } catch (const url_requests::RequestError& error) {
        throw RunError(failure_start(collection, step) + " failed: " + error.what());
    }
}

// The object's entry must still be the kind's last in its collection, because update() adds to
// that one.
void note_if_sent_again(RunState& run, std::size_t collection, Created kind, const std::string& object)
{
    const std::string& why = url_requests::state().last_post_sent_again_after;
    if (why.empty())
        return;
    log_text(run.log_view, sent_again_line(object, why));
    run.record.update(collection, kind, {{"may_exist_twice", true}, {"sent_again_after", why}});
    run.may_exist_twice.push_back(object);
}

void announce_made_again(RunState& run, const std::string& object, const std::string& why)
{
    log_text(run.log_view, maybe_twice_line(*run.resumed, object, why));
    run.may_exist_twice.push_back(object);
}

void mark_made_again(RunState& run, std::size_t collection, Created kind)
{
    run.record.update(collection, kind, {{"may_exist_twice", true}});
}

void mark_if_made_again(RunState& run, const Json& earlier, std::size_t collection, Created kind)
{
    if (ResumedRun::write(earlier) == Earlier::unknown)
        mark_made_again(run, collection, kind);
}

// The result refers into answer, so the answer must outlive it.
const Json& answer_member(const Json& answer, const std::string& key, const std::string& collection,
                          const std::string& step)
{
    if (answer.is_object()) {
        const auto member = answer.find(key);
        if (member != answer.end() && !member->is_null())
            return *member;
    }
    throw RunError(failure_start(collection, step) + " failed: the server's answer has no \"" + key +
                   "\": " + answer_excerpt(answer));
}

long long answer_whole_number(const Json& answer, const std::string& key, const std::string& collection,
                              const std::string& step)
{
    const auto number = whole_number(answer_member(answer, key, collection, step));
    // This tests whether a number was read, not its value, so a 0 is not refused here.
    if (!number)
        throw RunError(failure_start(collection, step) + " failed: the server's \"" + key +
                       "\" is not a whole number: " + answer_excerpt(answer));
    return *number;
}

} // namespace main_app
