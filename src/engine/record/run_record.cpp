/*
 * Holds a run's record as one JSON object and tells a journal callback of its changes, each as a
 * pointer and the value now standing there. The setters and passes change the record first and
 * then call changed(), which reads the value back from the record; replayed() applies such changes
 * in order to make the record again. Work goes on in one collection at a time: when a pass takes
 * up another, the one it leaves is packed into bytes, and its place in the list holds null. A
 * caller announces a write with sent() before making it and completes it with answered() or
 * refused(). Once the journal has failed, new writes are stopped while the record goes on in
 * memory.
 */
#include "engine/record/run_record.h"

#include <algorithm>
#include <exception>
#include <optional>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace engine {

namespace {

// Shallow: a member of the same name is replaced whole, a nested object included, and the entry's
// other members stay.
void merge(Json& entry, Json members)
{
    for (auto& [key, value] : members.items())
        entry[key] = std::move(value);
}

// The steps of a JSON pointer, "~1" and "~0" read back as "/" and "~"; nothing when it is none.
std::optional<std::vector<std::string>> pointer_steps(const std::string& pointer)
{
    // "/a~1b/0" gives "a/b" and "0"; an empty pointer gives no steps and so means the whole
    // record, while "/" gives one empty step.
    std::vector<std::string> steps;
    if (pointer.empty())
        return steps;
    if (pointer.front() != '/')
        return std::nullopt;
    for (std::size_t at = 1;; ) {
        const std::size_t end = std::min(pointer.find('/', at), pointer.size());
        std::string step;
        for (std::size_t letter = at; letter < end; ++letter) {
            // One pass over the letters, so "~01" becomes "~1" and is not read a second time as
            // "/". A "~" that ends its step is refused rather than paired with a letter of the
            // next one.
            if (pointer[letter] != '~') {
                step += pointer[letter];
            } else if (letter + 1 < end && (pointer[letter + 1] == '0' || pointer[letter + 1] == '1')) {
                step += pointer[++letter] == '0' ? '~' : '/';
            } else {
                return std::nullopt;
            }
        }
        steps.push_back(std::move(step));
        if (end == pointer.size())
            return steps;
        at = end + 1;
    }
}

// A list index as a pointer writes it: digits, no leading zero; nothing for "-" or other text.
std::optional<std::size_t> list_index(const std::string& step)
{
    // At most 18 digits: the largest such number, one below 10^18, fits a 64-bit index, so the sum
    // below cannot overflow.
    if (step.empty() || step.size() > 18 || (step.size() > 1 && step.front() == '0'))
        return std::nullopt;
    std::size_t index = 0;
    for (char digit : step) {
        if (digit < '0' || digit > '9')
            return std::nullopt;
        index = index * 10 + static_cast<std::size_t>(digit - '0');
    }
    return index;
}

// The place a step leads to inside holder, made when it is the next item of a list or a new
// member; a member nobody made yet becomes a list when the step is an index, an object else.
// Nothing where no change of this program goes.
Json* step_into(Json& holder, const std::string& step)
{
    // resumed() journals only the entry, as in "/collections/0/resumed/<kind>/0", never the
    // members made on the way to it. On replay "resumed" is therefore still null here and becomes
    // an object, and the kind's member becomes a list because its step is "0".
    if (holder.is_null()) {
        if (list_index(step))
            holder = Json::array();
        else
            holder = Json::object();
    }
    if (holder.is_object())
        return &holder[step];
    if (!holder.is_array())
        return nullptr;
    // In a list of two, "0" and "1" lead to items already there, "2" and "-" append one, and "3"
    // is refused, since a change before it must be lacking.
    const std::optional<std::size_t> index = step == "-" ? std::optional(holder.size()) : list_index(step);
    if (!index || *index > holder.size())
        return nullptr;
    // The null is only a place for the caller to assign to.
    if (*index == holder.size())
        holder.push_back(nullptr);
    return &holder[*index];
}

// Where the change's pointer leads in the record, or why it leads nowhere.
Json& change_target(Json& record, const std::string& pointer, std::size_t change)
{
    // Walks from the record down, making places as it goes. A refusal midway can leave some of
    // them made, which does no harm in replayed(): the exception discards its record.
    const std::optional<std::vector<std::string>> steps = pointer_steps(pointer);
    if (!steps)
        throw ChangeRefused(change, "\"" + pointer + "\" is no JSON pointer");
    Json* at = &record;
    for (const std::string& step : *steps) {
        Json* next = step_into(*at, step);
        if (!next)
            throw ChangeRefused(change, at->is_array() ? "it writes to " + pointer + ", past the end of a list"
                                                       : "it writes to " + pointer + ", inside a single value");
        at = next;
    }
    return *at;
}

} // namespace

// Members are made up front, null or empty until set, so "ended" and "end" read as null while a
// run goes on. "resumed_from" is the exception: it is there only after set_resumed_from().
RunRecord::RunRecord(std::string_view kind)
{
    record_["kind"] = kind;
    record_["program_version"] = "";
    record_["host"] = "";
    record_["server"] = "";
    record_["started"] = "";
    record_["ended"] = nullptr;
    record_["log_file"] = nullptr;
    record_["packs"] = Json::array();
    record_["saved_field_names"] = nullptr;
    record_["collections"] = Json::array();
    record_["model_update"] = Json{{"sent", false}};
    record_["end"] = nullptr;
}

void RunRecord::set_start(const std::string& host, const std::string& started)
{
    // All three are set before the first is journaled, so a journal that fails partway still
    // leaves them all in the record.
    record_["program_version"] = ZT_VERSION;
    record_["host"] = host;
    record_["started"] = started;
    for (const char* member : {"/program_version", "/host", "/started"})
        changed(member);
}

void RunRecord::set_server(const std::string& server)
{
    record_["server"] = server;
    changed("/server");
}

void RunRecord::set_resumed_from(const std::string& record_file, const std::string& started)
{
    // Read with the run's other details, after the log file.
    Json ordered = Json::object();
    // The values are moved out of the old object, which is then replaced; the collections keep
    // their order, so the packed bytes still match them by index.
    for (auto& [key, value] : record_.items()) {
        ordered[key] = std::move(value);
        if (key == "log_file")
            ordered["resumed_from"] = Json{{"record", record_file}, {"started", started}};
    }
    record_ = std::move(ordered);
    changed("/resumed_from");
}

void RunRecord::set_ended(const std::string& ended)
{
    record_["ended"] = ended;
    changed_at_end("/ended");
}

void RunRecord::set_log_file(const std::string& log_file)
{
    record_["log_file"] = log_file;
    changed("/log_file");
}

void RunRecord::add_pack(const std::string& file, std::uintmax_t size, const std::string& sha256)
{
    // The pointer names the new item by its index, "/packs/0" for the first, not by "-": changed()
    // has to find the value at that pointer, and on replay the same index is the next free one.
    record_["packs"].push_back(Json{{"file", file}, {"size", size}, {"sha256", sha256}});
    changed("/packs/" + std::to_string(record_["packs"].size() - 1));
}

void RunRecord::add_collection(const std::string& name, const std::string& pack)
{
    Json entry = Json::object();
    entry["name"] = name.empty() ? Json(nullptr) : Json(name);
    entry["pack"] = pack.empty() ? Json(nullptr) : Json(pack);
    // Each kind has its member from the start, an empty list or null, which is how last_entry_of()
    // tells that nothing was noted yet.
    for (const RecordKind& kind : record_kinds)
        entry[std::string(kind.key)] = kind.list ? Json::array() : Json(nullptr);
    record_["collections"].push_back(std::move(entry));
    // The bytes' slot must exist before work_on(), which looks it up; the two lists stay equally
    // long. Adding a third collection gives index 2, packs the one worked on before and journals
    // "/collections/2".
    put_away_bytes_.emplace_back();
    const std::size_t index = put_away_bytes_.size() - 1;
    work_on(index);
    changed("/collections/" + std::to_string(index));
}

// The reference holds only until another collection is added or worked on: the list may move its
// items, and the one left is packed and set to null.
Json& RunRecord::collection(std::size_t index)
{
    // A pass run on its own (in a test) finds no collection added; it gets one without a name.
    while (record_["collections"].size() <= index)
        add_collection("", "");
    work_on(index);
    return record_["collections"][index];
}

// Every pass goes through the collections in order, so each is read back once per pass.
void RunRecord::work_on(std::size_t index)
{
    if (worked_on_ == index)
        return;
    // The old one is packed before the new one is unpacked, so that the two need not both stand in
    // memory as JSON.
    if (worked_on_)
        put_away(*worked_on_);
    read_back(index);
    worked_on_ = index;
}

// A collection is in one of two states: its JSON in the record and its bytes empty, or null in the
// record and its bytes filled. The null keeps the other collections' indexes as they were.
void RunRecord::put_away(std::size_t index)
{
    Json& collection = record_["collections"][index];
    // Already put away: packing the null would append it to the bytes that hold the collection.
    if (collection.is_null())
        return;
    // MessagePack: smaller than the text and quicker to read back, and it keeps every string's
    // bytes as they are, UTF-8 or not, for the record's writer to deal with.
    std::string& packed = put_away_bytes_[index];
    Json::to_msgpack(collection, nlohmann::detail::output_adapter<char>(packed));
    packed.shrink_to_fit(); // the writer grows it by doubling
    collection = nullptr;
}

void RunRecord::read_back(std::size_t index) const
{
    std::string& packed = put_away_bytes_[index];
    if (packed.empty())
        return;
    record_["collections"][index] = Json::from_msgpack(packed);
    // Swapped with an empty string rather than cleared, so the memory is given back too; empty
    // bytes mark the collection as unpacked.
    std::string().swap(packed);
}

// Unpacks every collection and leaves it so; one is packed again only when it has been worked on
// and another is taken up. text() and visit_collections() leave the packed ones packed.
const Json& RunRecord::json() const
{
    for (std::size_t index = 0; index < put_away_bytes_.size(); ++index)
        read_back(index);
    return record_;
}

Json& RunRecord::last_entry(std::size_t index, Created kind)
{
    return last_entry_of(collection(index)[std::string(created_key(kind))], kind);
}

Json& RunRecord::last_entry_of(Json& member, Created kind)
{
    // The newest entry of a list, or the single entry of the other kinds. An empty list or null
    // means that the caller completes an entry it never noted, which throws.
    if (member.is_array() && !member.empty())
        return member.back();
    if (member.is_object())
        return member;
    throw std::logic_error("run record: no " + std::string(created_key(kind)) + " entry to complete");
}

// Call it after the entry is in place: with three entries in the list the pointer ends in "/2".
// Going through collection() also unpacks the collection, without which changed() would find null
// there.
std::string RunRecord::entry_pointer(std::size_t index, Created kind, bool resumed)
{
    std::string pointer = "/collections/" + std::to_string(index) + (resumed ? "/resumed/" : "/");
    pointer += created_key(kind);
    const Json& member = resumed ? collection(index)["resumed"][std::string(created_key(kind))]
                                 : collection(index)[std::string(created_key(kind))];
    if (member.is_array() && !member.empty())
        pointer += "/" + std::to_string(member.size() - 1);
    return pointer;
}

void RunRecord::changed(const std::string& pointer)
{
    // The value is the whole of what stands at the pointer, so replaying is a plain assignment and
    // a later change to the same place replaces the earlier one.
    if (journal_)
        to_journal(Json{{"at", pointer}, {"value", record_.at(Json::json_pointer(pointer))}});
}

void RunRecord::to_journal(const Json& change)
{
    try {
        journal_(change);
    } catch (...) {
        // The journal has said why once; the record goes on in memory, to be written whole at
        // the end, and no write is sent any more (see check_journal).
        journal_failure_ = std::current_exception();
        journal_ = {};
        throw;
    }
}

// Comes first wherever a write is about to follow: after a failure changed() does nothing, and
// without this check a run would go on sending with no journal of it.
void RunRecord::check_journal() const
{
    if (journal_failure_)
        std::rethrow_exception(journal_failure_);
}

// Swallows only a failure that to_journal() has kept; another exception, such as for a pointer
// that leads nowhere, still reaches the caller.
void RunRecord::changed_at_end(const std::string& pointer)
{
    try {
        changed(pointer);
    } catch (...) {
        // The run is ending: nothing is sent after this, and the record is written whole.
        if (!journal_failure_)
            throw;
    }
}

void RunRecord::set_journal(Journal journal)
{
    // A new journal clears an earlier failure. Its first change has an empty pointer and the whole
    // record as value, so whatever was set before the journal came is in it as well.
    journal_ = std::move(journal);
    journal_failure_ = nullptr;
    if (!journal_)
        return;
    // A copy with every collection in it, the put-away ones left as they are.
    Json whole = record_;
    for (std::size_t index = 0; index < put_away_bytes_.size(); ++index)
        if (!put_away_bytes_[index].empty())
            whole["collections"][index] = Json::from_msgpack(put_away_bytes_[index]);
    to_journal(Json{{"at", ""}, {"value", std::move(whole)}});
}

void RunRecord::journal_step(const std::string& step)
{
    check_journal();
    // Goes to the journal alone; the record's own "end" stays null until set_end(). It has no
    // "reason", by which read_journal() knows a run that never reached its end, and a later "/end"
    // replaces it.
    if (journal_)
        to_journal(Json{{"at", "/end"}, {"value", {{"result", run_end::stopped}, {"step", step}}}});
}

Json RunRecord::replayed(const std::vector<Json>& changes)
{
    Json record = RunRecord("run").json();
    for (std::size_t index = 0; index < changes.size(); ++index) {
        const Json& change = changes[index];
        // find() on a change that is no object, such as a bare number, also gives end(), so it is
        // refused here.
        const auto at = change.find("at");
        const auto value = change.find("value");
        if (at == change.end() || !at->is_string() || value == change.end())
            throw ChangeRefused(index, "it is no change of a run record");
        // The changes must come in the order they were made, as list items are appended by index.
        // A refusal carries the change's index from 0, to which read_journal() adds one for the
        // line.
        change_target(record, at->get<std::string>(), index) = *value;
    }
    return record;
}

void RunRecord::note(std::size_t index, Created kind, Json members)
{
    // A list gains an entry; a single kind's earlier entry is replaced.
    Json& member = collection(index)[std::string(created_key(kind))];
    if (is_list(kind))
        member.push_back(std::move(members));
    else
        member = std::move(members);
    changed(entry_pointer(index, kind));
}

// The caller may send only after this returns: by then the journal, if there is one, has the
// entry, and a process ended during the request leaves a trace of it.
void RunRecord::sent(std::size_t index, Created kind, Json members)
{
    check_journal();
    members["sent"] = true;
    members["answered"] = false;
    Json& member = collection(index)[std::string(created_key(kind))];
    // Only a single entry needs a copy to go back to; in a list it is enough to drop the last
    // item.
    const Json before = is_list(kind) ? Json() : member;
    try {
        note(index, kind, std::move(members));
    } catch (...) {
        // Not sent after all: the record written whole at the end must not show it.
        if (is_list(kind))
            member.erase(member.size() - 1);
        else
            member = before;
        throw;
    }
    // Set only once the journal has taken the entry, so refused() does not look for one that was
    // rolled back.
    last_sent_ = {index, kind};
    last_write_unsettled_ = true;
}

void RunRecord::refused(long status)
{
    if (!last_sent_)
        return;
    Json& entry = last_entry(last_sent_->first, last_sent_->second);
    // Only a write still waiting for its answer takes the status. If the last entry was already
    // answered, or was only planned, the refusal belongs to some other request and the entry stays
    // as it is.
    if (entry.value("sent", false) && !entry.value("answered", false)) {
        entry["refused_status"] = status;
        last_write_unsettled_ = false;
    }
    changed_at_end(entry_pointer(last_sent_->first, last_sent_->second));
}

std::optional<Created> RunRecord::last_sent_kind() const
{
    if (!last_sent_)
        return std::nullopt;
    return last_sent_->second;
}

// The answer is merged into the record before it is journaled, so a new id is kept in memory even
// when the journal fails on it.
void RunRecord::answered(std::size_t index, Created kind, Json members)
{
    Json& entry = last_entry(index, kind);
    merge(entry, std::move(members));
    entry["answered"] = true;
    created_any_ = true;
    last_write_unsettled_ = false;
    // One change for the whole answer: a journal cut off never holds the new id without
    // "answered", nor "answered" without the id.
    changed(entry_pointer(index, kind));
}

void RunRecord::update(std::size_t index, Created kind, Json members)
{
    merge(last_entry(index, kind), std::move(members));
    changed(entry_pointer(index, kind));
}

// Goes by note() and not sent(): nothing will be sent, so a failed journal does not stop it and
// the last sent write stays what it was.
void RunRecord::planned(std::size_t index, Created kind, Json members)
{
    members["sent"] = false;
    members["answered"] = false;
    note(index, kind, std::move(members));
}

void RunRecord::saved_field_names(Json names)
{
    record_["saved_field_names"] = std::move(names);
    changed("/saved_field_names");
}

void RunRecord::resumed(std::size_t index, Created kind, Json entry)
{
    Json& collection = this->collection(index);
    // Made with the first entry taken over, so a collection with nothing resumed has no such
    // member. created_any_ is set here too: what an earlier run created counts.
    if (!collection.contains("resumed"))
        collection["resumed"] = Json::object();
    created_any_ = true;
    // A member not there yet is null, and push_back() turns null into a list.
    Json& member = collection["resumed"][std::string(created_key(kind))];
    if (is_list(kind))
        member.push_back(std::move(entry));
    else
        member = std::move(entry);
    changed(entry_pointer(index, kind, true));
}

// Needs an earlier resumed() for the same kind; without one last_entry_of() throws.
void RunRecord::update_resumed(std::size_t index, Created kind, Json members)
{
    Json& resumed = collection(index)["resumed"];
    merge(last_entry_of(resumed[std::string(created_key(kind))], kind), std::move(members));
    changed(entry_pointer(index, kind, true));
}

void RunRecord::model_update_started()
{
    // To be called before the update is sent, as with sent(): a failed journal stops it here.
    check_journal();
    record_["model_update"]["sent"] = true;
    changed("/model_update");
}

void RunRecord::set_end(Json end)
{
    record_["end"] = std::move(end);
    changed_at_end("/end");
}

void RunRecord::end_completed()
{
    set_end(Json{{"result", run_end::completed}});
}

void RunRecord::end_admin_tool_missing(const std::string& admin_path)
{
    set_end(Json{{"result", run_end::admin_tool_missing}, {"admin_path", admin_path}});
}

void RunRecord::end_account_check_failed(std::string_view result, const std::string& reason)
{
    set_end(Json{{"result", result}, {"reason", reason}});
}

void RunRecord::end_credentials_refused(const std::string& reason)
{
    set_end(Json{{"result", run_end::credentials_refused}, {"reason", reason}});
}

void RunRecord::end_token_check_failed(const std::string& failure, long status, const std::string& reason)
{
    // Only this exact text counts as refused credentials; any other failure means that the token
    // could not be checked. A status of 0 is written as null.
    const bool refused = failure == "token refused";
    set_end(Json{{"result", refused ? run_end::credentials_refused : run_end::token_not_checked},
                 {"failure", failure},
                 {"status", status == 0 ? Json(nullptr) : Json(status)},
                 {"reason", reason}});
}

void RunRecord::end_preflight_problems(const std::vector<PackProblem>& problems)
{
    Json list = Json::array();
    for (const PackProblem& problem : problems)
        list.push_back(Json{{"pack", problem.pack}, {"file", problem.detail.file}, {"problem", problem.detail.problem}});
    set_end(Json{{"result", run_end::preflight_problems}, {"problems", std::move(list)}});
}

void RunRecord::end_stopped(const std::string& step, const std::string& collection, const std::string& reason,
                            std::optional<long> status)
{
    Json end{{"result", run_end::stopped},
             {"collection", collection.empty() ? Json(nullptr) : Json(collection)},
             {"step", step},
             {"reason", reason}};
    // Unlike "collection", which is null when empty, "status" is left out when there is none.
    if (status)
        end["status"] = *status;
    set_end(std::move(end));
}

void RunRecord::end_planned()
{
    set_end(Json{{"result", run_end::planned}});
}

void RunRecord::end_resume_refused(const std::string& reason)
{
    set_end(Json{{"result", run_end::resume_refused}, {"reason", reason}});
}

void RunRecord::end_second_copies_refused(const std::string& earlier_record, const std::string& reason)
{
    set_end(Json{{"result", run_end::second_copies_refused}, {"earlier_record", earlier_record}, {"reason", reason}});
}

bool RunRecord::completed() const
{
    // A run without an end yet has an empty result and so counts as not completed.
    const std::string result = end_result();
    return result == run_end::completed || result == run_end::planned;
}

const Json& RunRecord::ending() const
{
    return record_["end"];
}

std::string RunRecord::end_result() const
{
    const Json& end = record_["end"];
    return end.is_object() ? end.value("result", std::string()) : std::string();
}

std::string RunRecord::text() const
{
    std::ostringstream text;
    write_text(text);
    return std::move(text).str();
}

void RunRecord::write_text(std::ostream& out) const
{
    // dump()'s pretty layout from the library's own writer, given the stream, laid out member by
    // member here so that each collection put away is read back on its own.
    nlohmann::detail::serializer<Json> writer(nlohmann::detail::output_adapter<char>(out), ' ',
                                              Json::error_handler_t::replace);
    out << "{\n";
    bool first = true;
    for (const auto& [key, value] : record_.items()) {
        out << (first ? "  " : ",\n  ");
        first = false;
        writer.dump(Json(key), false, false, 0);
        out << ": ";
        // An empty list goes this way too and comes out as "[]"; the loop below would put line
        // breaks between its brackets.
        if (key != "collections" || value.empty()) {
            writer.dump(value, true, false, 2, 2);
            continue;
        }
        out << "[\n";
        for (std::size_t index = 0; index < value.size(); ++index) {
            out << (index == 0 ? "    " : ",\n    ");
            const std::string& packed = put_away_bytes_.at(index);
            // Each collection stands 4 spaces in, so its members are laid out at 6. A packed one
            // is unpacked into a temporary that is gone before the next, and the record itself
            // stays as it was.
            writer.dump(packed.empty() ? value[index] : Json::from_msgpack(packed), true, false, 2, 4);
        }
        out << "\n  ]";
    }
    out << "\n}\n";
}

// The visitor must not keep the reference: for a packed collection it is to a temporary that ends
// with the call.
void RunRecord::visit_collections(const std::function<void(const Json& collection)>& visit) const
{
    const Json& collections = record_["collections"];
    for (std::size_t index = 0; index < collections.size(); ++index) {
        const std::string& packed = put_away_bytes_.at(index);
        if (packed.empty())
            visit(collections[index]);
        else
            visit(Json::from_msgpack(packed));
    }
}

} // namespace engine
