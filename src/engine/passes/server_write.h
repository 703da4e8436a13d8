// The one way a pass writes to the server. Every write goes in this order: the record takes it
// as sent (its journal has it on disk before anything goes out), the write is sent, and the
// record takes what came back: the answer with what it gave, or the refusal. A record that
// cannot be kept stops the run before the send, so nothing reaches the server that the journal
// does not know. A plan (RunState::planning) writes through the same path: its record takes the
// write as planned, nothing is sent, and the pass gets a stand-in answer with "new" for what the
// server would give, so that the pass goes on as a run would.
#pragma once

#include "common/json.h"
#include "engine/record/record_kinds.h"
#include "engine/record/resumed_run.h"
#include "modules/url_requests.h"

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace engine {

struct RunState;

// Before a write on a resume: what the stopped run did with it. One that created its object is
// taken over (its entry goes into this run's record as it is) and is not sent again: true. One
// whose outcome no list of the server can tell is sent again, and when it names an object (as
// "the query group \"X\""), the log says that object may now exist twice. earlier: the stopped
// run's entry for the write, null when it has none; outcome: what became of it, where the
// server's lists settle what the entry alone cannot. A plan does not say that an object may
// exist twice here.
bool taken_over(RunState& run, std::size_t collection, Created kind, const Json& earlier, const std::string& object);
bool taken_over(RunState& run, std::size_t collection, Created kind, const Json& earlier, Earlier outcome,
                const std::string& object);

class ServerWrite {
public:
    // Records the write with members, the entry's form before any answer. step names it in the
    // sentence that ends the run: "creating the query group" in "... when creating the query group".
    // earlier: what became of the same write of a stopped run; one whose outcome no list of the
    // server settles (unknown) is sent again, and its entry is marked as maybe there twice.
    ServerWrite(RunState& run, std::size_t collection, Created kind, Json members, std::string step,
                Earlier earlier = Earlier::not_sent);

    // A post whose answer the pass reads: the answer. A request the REST client gives up on, no
    // answer, or an answer with an error status (400 to 599, an id in it names nothing the server
    // created) ends the run naming the collection and the step.
    Json post_for_answer(const url_requests::Endpoint& endpoint, const Json& body);
    // The same for a file, sent under filename.
    Json post_file_for_answer(const url_requests::Endpoint& endpoint, const std::filesystem::path& file,
                              const std::string& filename);
    // A post whose answer nobody reads; one the REST client gives up on still ends the run.
    url_requests::PostResult post(const url_requests::Endpoint& endpoint, const Json& body);
    // The same with a body already written as JSON text, for a body posted many times.
    void post_text(const url_requests::Endpoint& endpoint, std::string json_text);
    // An import through the Admin tool into the named fileset group: the new fileset's id.
    std::string import_fileset(const std::filesystem::path& fileset, const std::string& group_name);

    // The identifier the answer gives the object the write created, its "id", which the pass
    // sends on: checked as answer_identifier does, so that a wrong one ends the run naming the
    // collection and the step. A plan's stand-in gives "new".
    Json new_identifier(const Json& answer) const;

    // The answer came: members (the new id, the server's name) go into the entry (a plan's
    // stand-in answer records nothing). object names what the write creates (as "the smart
    // group \"X\""): when the REST client sent it again after an attempt the server may have
    // carried out, the log names it, the record marks its entry, and the run's end repeats it. A write that creates nothing of its own (a move, a
    // save of the list) names none.
    void answered(Json members = Json::object(), const std::string& object = {});

    // The answer that ended the write with an error status, for a stop that reads what the
    // server disliked; no status when the write did not end on an answer.
    struct FailedAnswer {
        std::optional<long> status;
        std::string body;
    };
    const FailedAnswer& failed_answer() const { return failed_answer_; }

private:
    const std::string& collection_name() const;
    [[noreturn]] void fail(const std::string& reason, std::optional<long> status = std::nullopt) const;
    // The run stops on this write: a status that says the server did not act on it is recorded,
    // so that a resume does not take the write for one whose outcome is unknown.
    [[noreturn]] void stop(const std::string& reason, const std::optional<long>& status, std::string body = {});
    Json answer_of(url_requests::PostResult result);

    RunState& run_;
    // In a plan: what the pass gets for an answer.
    Json stand_in_;
    std::size_t collection_;
    Created kind_;
    std::string step_;
    std::string sent_again_after_;
    FailedAnswer failed_answer_;
};

} // namespace engine
