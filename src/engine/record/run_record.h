// engine/record: what a run did, kept on disk, read back to resume or to warn, and its last words.
//
// What a run did, kept as the passes go: for every pack and collection, each object written to
// the server with its final name and identifier, whether each write was sent and whether its
// answer came back, the dashboards written, and how the run ended. A plan has the same form,
// with "new" where the server would give an identifier and nothing sent. The record is JSON
// from the start: it is written as it is, and a later run can read it back. It never holds a
// password or a token.
#pragma once

#include "common/json.h"
#include "engine/base/file_problem.h"
#include "engine/record/record_kinds.h"

#include <cstdint>
#include <exception>
#include <functional>
#include <iosfwd>
#include <optional>
#include <stdexcept>
#include <utility>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

// How a run ended, in the record's "end" member.
namespace run_end {
inline constexpr std::string_view completed = "completed";
inline constexpr std::string_view admin_tool_missing = "admin tool missing";
inline constexpr std::string_view credentials_refused = "credentials refused";
// The account check could not be made: the server could not be reached, or the Admin tool could
// not be started or did not end by itself.
inline constexpr std::string_view server_unreachable = "server unreachable";
inline constexpr std::string_view admin_tool_failed = "admin tool failed";
inline constexpr std::string_view token_not_checked = "token not checked";
inline constexpr std::string_view preflight_problems = "preflight problems";
inline constexpr std::string_view stopped = "stopped";
inline constexpr std::string_view planned = "planned";
inline constexpr std::string_view resume_refused = "resume refused";
inline constexpr std::string_view second_copies_refused = "second copies refused";
} // namespace run_end

// Stands for an identifier the server has not given yet, in a plan.
inline constexpr std::string_view new_id = "new";

// A journal change the record cannot take; what() says where it would go.
class ChangeRefused : public std::runtime_error {
public:
    ChangeRefused(std::size_t change, const std::string& why) : std::runtime_error(why), change(change) {}
    std::size_t change; // its place among the changes, from 0
};

class RunRecord {
public:
    // A change as the journal keeps it: {"at": JSON pointer, "value": what is there now}.
    using Journal = std::function<void(const Json& change)>;

    // kind: "run" or "plan".
    explicit RunRecord(std::string_view kind = "run");

    // The record as it is now, then every change as it is made, goes to the journal; an empty
    // one ends that. A journal that cannot keep a change throws, and the change that met it lets
    // that through; from then on the journal gets nothing more, and what stands for a write
    // (sent, journal_step, model_update_started) throws the same again, before it records
    // anything, so that nothing is sent that the journal does not know. The record's end and what
    // a stopping run records with it (refused, set_ended) let it pass: the record is written
    // whole at the end.
    void set_journal(Journal journal);
    // The step the run has reached, for the journal only: a run ended at once is read back as
    // stopped there.
    void journal_step(const std::string& step);
    // The record a journal's changes make, in order, from an empty run record. A change goes
    // only where this program's changes go: into a member of an object, or to an item of a list
    // that is there or next after its end. Throws ChangeRefused for a change that would go
    // elsewhere (past a list's end, into a single value), which no run of this program writes.
    static Json replayed(const std::vector<Json>& changes);

    void set_start(const std::string& host, const std::string& started);
    void set_server(const std::string& server);
    void set_ended(const std::string& ended);
    void set_log_file(const std::string& log_file);
    // The record of the stopped run this run takes over from, and that run's start.
    void set_resumed_from(const std::string& record_file, const std::string& started);

    void add_pack(const std::string& file, std::uintmax_t size, const std::string& sha256);
    // A collection for each extracted pack, in pack order; index counts from 0.
    void add_collection(const std::string& name, const std::string& pack);

    // An object that needs no request of its own (a custom field's chosen name, a dashboard
    // file written, the fileset group's chosen name): recorded whole.
    void note(std::size_t collection, Created kind, Json members);
    // A write about to be sent: recorded before the request, so a run that dies inside it
    // still shows the write as sent without an answer.
    void sent(std::size_t collection, Created kind, Json members);
    // The answer of the kind's last write came back; members (the new id, the server's name)
    // are added to it.
    void answered(std::size_t collection, Created kind, Json members = Json::object());
    // Members added to the kind's last entry without marking an answer (a fileset group's id).
    void update(std::size_t collection, Created kind, Json members);
    // The last write sent got an answer that refused it (the status), so it created nothing.
    void refused(long status);
    // The kind of the last write sent, if any.
    std::optional<Created> last_sent_kind() const;
    // Whether an object of this run, or one taken over from a stopped run, is on the server: a
    // write that got its answer.
    bool created_any() const { return created_any_; }
    // Whether the last write sent has neither its answer nor a refusal: the server may have
    // carried it out.
    bool last_write_unsettled() const { return last_write_unsettled_; }
    // A planned write: recorded with "sent": false.
    void planned(std::size_t collection, Created kind, Json members);

    // The internal names of the custom-field list every save sends: the list is complete before
    // the first save and the same in each, so the names are kept once for the whole record,
    // not once per collection (with hundreds of packs, thousands of names per save).
    void saved_field_names(Json names);

    // An object the stopped run created, taken over as it is: kept in the collection's
    // "resumed" member, apart from what this run creates.
    void resumed(std::size_t collection, Created kind, Json entry);
    // Members added to the kind's last taken-over entry (a fileset group's id).
    void update_resumed(std::size_t collection, Created kind, Json members);

    void model_update_started();

    void end_completed();
    void end_admin_tool_missing(const std::string& admin_path);
    void end_credentials_refused(const std::string& reason);
    // The Admin tool's account check did not pass: result is credentials_refused,
    // server_unreachable or admin_tool_failed.
    void end_account_check_failed(std::string_view result, const std::string& reason);
    // The token check did not pass: refused (400, 401, 403: "credentials refused"), or not
    // checked at all because the server or a proxy failed or could not be asked ("token not
    // checked"). failure names which ("token refused", "proxy failure", "unreachable", ...);
    // status is that of the answer, 0 when none came.
    void end_token_check_failed(const std::string& failure, long status, const std::string& reason);
    void end_preflight_problems(const std::vector<PackProblem>& problems);
    // The step in which the run stopped, the collection it was working on (empty: none), the
    // sentence that says why, and the status of the answer the failed request ended on (none:
    // no answer ended it, or it was no request).
    void end_stopped(const std::string& step, const std::string& collection, const std::string& reason,
                     std::optional<long> status = std::nullopt);
    void end_planned();
    void end_resume_refused(const std::string& reason);
    // The staged packs completed on this server before, and the run was not to create them again.
    void end_second_copies_refused(const std::string& earlier_record, const std::string& reason);

    bool completed() const;
    std::string end_result() const;
    // The record's "end" member: how the run ended, with what it names (null until it ended).
    const Json& ending() const;

    // The whole record as one tree. Collections the run is not working on are put away in
    // MessagePack form (with hundreds of packs, the tree of every entry is most of the program's
    // memory), so this reads them all back first: for plans and tests, not for records of any size.
    const Json& json() const;
    // Each collection in turn, read back on its own: a summary of a record of any size.
    void visit_collections(const std::function<void(const Json& collection)>& visit) const;

    // Pretty JSON text, as written to the report files.
    std::string text() const;
    // The same text written to out piece by piece: a record of hundreds of packs is too large
    // to hold twice in memory.
    void write_text(std::ostream& out) const;

private:
    Json& collection(std::size_t index);
    // The collection becomes the one worked on, read back into the tree, while the one before it
    // is put away.
    void work_on(std::size_t index);
    void put_away(std::size_t index);
    void read_back(std::size_t index) const;
    Json& last_entry(std::size_t collection, Created kind);
    // The pointer to the kind's last entry of a collection (in "resumed" when taken over).
    std::string entry_pointer(std::size_t collection, Created kind, bool resumed = false);
    void changed(const std::string& pointer);
    void to_journal(const Json& change);
    // A change made while the run ends, which a failed journal does not hold up.
    void changed_at_end(const std::string& pointer);
    // Throws the journal's failure again, if it failed.
    void check_journal() const;
    static Json& last_entry_of(Json& member, Created kind);
    void set_end(Json end);

    mutable Json record_;
    // Beside each collection: its MessagePack form while it is put away (null in record_ then),
    // empty while it is in the tree.
    mutable std::vector<std::string> put_away_bytes_;
    std::optional<std::size_t> worked_on_;
    std::optional<std::pair<std::size_t, Created>> last_sent_;
    bool created_any_ = false;
    bool last_write_unsettled_ = false;
    Journal journal_;
    std::exception_ptr journal_failure_;
};

} // namespace engine
