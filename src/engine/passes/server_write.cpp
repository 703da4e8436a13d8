/*
 * Carries a pass's write through recording, sending and reading the answer, or stands in for all
 * that in a plan. The constructor comes first, since it makes the entry that a refusal, answered()
 * and the duplicate mark later change. A send follows, and answered() comes last because it reads
 * sent_again_after_, which the send leaves behind. Failures end in a RunError, through stop() when
 * the server's status and body may matter and through fail() otherwise. Each send returns early in
 * a plan, before any request.
 */
#include "engine/passes/server_write.h"

#include "engine/base/log_text.h"
#include "engine/base/run_error.h"
#include "engine/passes/run_state.h"
#include "engine/passes/server_answers.h"
#include "modules/zenthora_admin.h"
#include "platform/file_io.h"

namespace engine {

namespace {

bool is_error_status(long status)
{
    return status >= 400 && status <= 599;
}

// An answer that says the server did not act on the request: it will not be there on a resume.
// A conflict (409) may mean the object exists already; 408 and 429 are "try again later".
bool refused_outright(long status)
{
    // So 404 and 422 count as refused, while 409 and 503 leave open whether the object is there.
    return status >= 400 && status <= 499 && status != 408 && status != 409 && status != 429;
}

// A plan's entry: what the write would send, with "new" for the id of the object the server
// would create. A profile keeps its file only: a plan refreshes no UUID, and the payloads named
// like it are the server's when it is sent.
Json planned_entry(Created kind, Json members)
{
    switch (kind) {
    case Created::profiles:
        return {{"file", members.value("file", Json())}, {"id", new_id}};
    case Created::smart_groups:
    case Created::filesets:
    case Created::query_group:
    case Created::queries:
        members["id"] = new_id;
        return members;
    default:
        // The kinds not named above keep their members as they are, with no id added.
        return members;
    }
}

// What a plan's pass reads instead of the server's answer: the write's own members, "new" for
// the id and for any member the server would fill in.
Json stand_in_answer(const Json& members)
{
    Json answer = members;
    // For example, {"name": "A", "link": null} comes out as {"name": "A", "link": "new", "id":
    // "new"}.
    for (auto& [key, value] : answer.items())
        if (value.is_null())
            value = new_id;
    answer["id"] = new_id;
    return answer;
}

} // namespace

bool taken_over(RunState& run, std::size_t collection, Created kind, const Json& earlier, const std::string& object)
{
    return taken_over(run, collection, kind, earlier, ResumedRun::write(earlier), object);
}

bool taken_over(RunState& run, std::size_t collection, Created kind, const Json& earlier, Earlier outcome,
                const std::string& object)
{
    switch (outcome) {
    case Earlier::created:
        run.record.resumed(collection, kind, earlier);
        return true;
    case Earlier::unknown:
        // With no object name the resend goes unannounced, but the false below still tells the
        // pass to write.
        if (!object.empty() && !run.planning)
            announce_made_again(run, object);
        return false;
    case Earlier::not_sent:
        return false;
    }
    return false;
}

ServerWrite::ServerWrite(RunState& run, std::size_t collection, Created kind, Json members, std::string step,
                         Earlier earlier)
    : run_(run), collection_(collection), kind_(kind), step_(std::move(step))
{
    if (run_.planning) {
        // Built first, because members is moved into the record's entry on the next line.
        stand_in_ = stand_in_answer(members);
        run_.record.planned(collection_, kind_, planned_entry(kind_, std::move(members)));
        return;
    }
    run_.record.sent(collection_, kind_, std::move(members));
    run_.progress.sending(step_);
    // Has to follow sent(), which makes the entry this marks.
    if (earlier == Earlier::unknown)
        run_.record.update(collection_, kind_, {{"may_exist_twice", true}});
}

const std::string& ServerWrite::collection_name() const
{
    return run_.collections.at(collection_);
}

void ServerWrite::fail(const std::string& reason, std::optional<long> status) const
{
    throw RunError::in_collection(collection_name(), step_ + " failed: " + reason, status);
}

void ServerWrite::stop(const std::string& reason, const std::optional<long>& status, std::string body)
{
    // Kept before the throw, so a caller that catches the RunError can still read the status and
    // body from failed_answer().
    failed_answer_ = {status, std::move(body)};
    // A 503, or no status at all, leaves the entry as sent, so a resume treats the outcome as
    // unknown.
    if (status && refused_outright(*status))
        run_.record.refused(*status);
    fail(reason, status);
}

Json ServerWrite::answer_of(url_requests::PostResult result)
{
    // Stored here because answered() runs later, when the PostResult is gone.
    sent_again_after_ = result.sent_again_after;
    // With no answer this goes through fail(): no refusal is recorded and failed_answer() stays
    // empty.
    if (!result.answer)
        fail(result.failure.empty() ? "the server gave no answer" : result.failure);
    // A result that carries an answer but no status passes as a success.
    if (result.status && is_error_status(*result.status))
        stop(url_requests::answered_with_status(result.request, *result.status, result.answer->dump()), result.status,
             result.body);
    return std::move(*result.answer);
}

Json ServerWrite::post_for_answer(const url_requests::Endpoint& endpoint, const Json& body)
{
    if (run_.planning)
        return stand_in_;
    url_requests::PostResult result;
    try {
        result = url_requests::url_post(endpoint, body, true);
    } catch (const url_requests::RequestError& error) {
        stop(error.what(), error.answer_status(), error.answer_body());
    }
    return answer_of(std::move(result));
}

Json ServerWrite::post_file_for_answer(const url_requests::Endpoint& endpoint, const std::filesystem::path& file,
                                       const std::string& filename)
{
    if (run_.planning)
        return stand_in_;
    url_requests::PostResult result;
    try {
        result = url_requests::url_post_file(endpoint, file, filename, true);
    } catch (const url_requests::RequestError& error) {
        stop(error.what(), error.answer_status(), error.answer_body());
    } catch (const FileError& error) {
        // A FileError carries no server status, so no refusal is recorded.
        fail(error.what());
    }
    return answer_of(std::move(result));
}

url_requests::PostResult ServerWrite::post(const url_requests::Endpoint& endpoint, const Json& body)
{
    if (run_.planning)
        return {};
    try {
        url_requests::PostResult result = url_requests::url_post(endpoint, body);
        // Any status in the result is left to the caller; only a RequestError ends the run here.
        sent_again_after_ = result.sent_again_after;
        return result;
    } catch (const url_requests::RequestError& error) {
        stop(error.what(), error.answer_status(), error.answer_body());
    }
}

void ServerWrite::post_text(const url_requests::Endpoint& endpoint, std::string json_text)
{
    if (run_.planning)
        return;
    try {
        sent_again_after_ = url_requests::url_post_json_text(endpoint, std::move(json_text)).sent_again_after;
    } catch (const url_requests::RequestError& error) {
        stop(error.what(), error.answer_status(), error.answer_body());
    }
}

std::string ServerWrite::import_fileset(const std::filesystem::path& fileset, const std::string& group_name)
{
    if (run_.planning)
        return std::string(new_id);
    try {
        return zenthora_admin::upload_fileset(url_requests::state().server_dns.value_or(""), fileset, group_name);
    } catch (const zenthora_admin::AdminError& error) {
        // None of the three failures caught here records a refusal, so the entry stays as sent and
        // the outcome stays open for a resume.
        fail(error.what());
    } catch (const url_requests::RequestError& error) {
        fail(error.what());
    } catch (const FileError& error) {
        fail(error.what());
    }
}

Json ServerWrite::new_identifier(const Json& answer) const
{
    if (run_.planning)
        return new_id;
    return answer_identifier(answer, "id", collection_name(), step_);
}

void ServerWrite::answered(Json members, const std::string& object)
{
    if (run_.planning)
        return;
    // Comes before the duplicate handling, so the new id is in the record even when the write
    // names no object.
    run_.record.answered(collection_, kind_, std::move(members));
    // import_fileset() does not set sent_again_after_, so an import ends here.
    if (object.empty() || sent_again_after_.empty())
        return;
    log_text(run_.log_view, sent_again_line(object, sent_again_after_));
    run_.record.update(collection_, kind_, {{"may_exist_twice", true}, {"sent_again_after", sent_again_after_}});
    run_.may_exist_twice.push_back(object);
}

} // namespace engine
