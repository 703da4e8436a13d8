/*
 * Loads the record or journal of a stopped run, decides whether it can be resumed and answers what
 * that run had already created. ResumedRun::read parses and checks the record and merges in what
 * that run had itself taken over; check_server and check_packs then refuse a resume that does not
 * match, with ResumeRefused carrying the sentence that says why. After set_server_lists,
 * unanswered writes can be compared with the server's lists. newest_run_record and resumable_run
 * look for a run to resume, and the remaining functions mostly word the lines about objects
 * already created or perhaps created twice.
 */
#include "engine/record/resumed_run.h"

#include "common/ascii_case.h"
#include "common/input_limits.h"
#include "common/json_members.h"
#include "common/path_text.h"
#include "engine/base/text_forms.h"
#include "engine/base/workspace.h"
#include "engine/packs/pack_files.h"
#include "engine/record/record_form.h"
#include "engine/record/run_files.h"
#include "engine/record/run_journal.h"
#include "platform/file_io.h"

#include <QString>

#include <algorithm>
#include <set>
#include <tuple>
#include <utility>

namespace fs = std::filesystem;

namespace engine {

namespace {

// A resumed run's record keeps what it took over apart from what it created; a run that takes
// over from it needs both, the taken-over objects first, as they were created.
void merge_resumed(Json& collection)
{
    const Json resumed = member(collection, "resumed");
    if (!resumed.is_object())
        return;
    // Lists are joined: taken-over [A, B] and own [C] give [A, B, C]. A single object is taken
    // over only where the run has none of its own. A kind found in neither is left as null.
    for (const RecordKind& kind : record_kinds) {
        const std::string key(kind.key);
        const Json& earlier = member(resumed, key);
        Json& own = collection[key];
        if (earlier.is_array()) {
            Json merged = earlier;
            if (own.is_array())
                merged.insert(merged.end(), own.begin(), own.end());
            own = std::move(merged);
        } else if (own.is_null() && earlier.is_object()) {
            own = earlier;
        }
    }
}

std::string quoted(const std::string& text)
{
    return "\"" + text + "\"";
}

// A run's record, or the record its journal makes again when the run was ended at once; or why
// neither can be had, said after the file's name. A file is looked at before it is opened: a
// FIFO would block the open, and a device would be read without end.
struct RecordRead {
    std::optional<Json> record;
    std::string problem;
    bool damaged_journal = false; // of a run that started, but cannot tell all it did
};

RecordRead read_record_json(const fs::path& file)
{
    if (file.extension() == ".journal") {
        JournalRead read = read_journal(file);
        return {std::move(read.record), std::move(read.problem), read.damaged};
    }
    if (const std::optional<std::string> kind = not_a_regular_file(file))
        return {std::nullopt, *kind + ", not a run record"};
    try {
        JsonRefusal why;
        Json record = parse_json_or_discarded(read_file_bytes(file, input_limits::max_run_record_bytes), &why);
        // A whole number that cannot be held exactly gets its own words; other unreadable JSON,
        // and JSON whose top is no object, share the next refusal.
        if (record.is_discarded() && why.kind == JsonRefusal::Kind::inexact_whole_number)
            return {std::nullopt, "cannot be read as a run record: it " + why.text};
        if (record.is_discarded() || !record.is_object())
            return {std::nullopt, "cannot be read as a run record (JSON)"};
        return {std::move(record), ""};
    } catch (const FileError& error) {
        return {std::nullopt, std::string("cannot be read as a run record: ") + error.what()};
    }
}

// A run that reached the server: what it created may be there.
bool reached_server(const Json& record)
{
    if (text_member(record, "kind") != "run")
        return false;
    const std::string result = text_member(member(record, "end"), "result");
    return result == run_end::stopped || result == run_end::completed;
}

} // namespace

// The checks go from coarse to fine, and each refusal throws: a file that is no run record, one
// out of form, one whose run completed. The result has no server lists yet.
ResumedRun ResumedRun::read(const fs::path& file)
{
    const std::string name = path_to_utf8(file);
    RecordRead read = read_record_json(file);
    std::optional<Json>& record = read.record;
    if (!record)
        throw ResumeRefused("The run record " + name + " " + read.problem + ".");
    // record_form_problem lets missing members pass, so the two lists the resume cannot do without
    // are asked for here.
    if (text_member(*record, "kind") != "run" || !member(*record, "collections").is_array() ||
        !member(*record, "packs").is_array())
        throw ResumeRefused("The file " + name + " is not the record of a run.");
    // Read as the record's form has it, or not at all: a member of another type would read as
    // "nothing was created", and the resumed run would create it again.
    if (const std::optional<std::string> problem = record_form_problem(*record))
        throw ResumeRefused("The run record " + name + " cannot be resumed: " + *problem +
                            ". It was changed since the run wrote it; upload without resuming.");
    ResumedRun resumed;
    resumed.file_ = file;
    resumed.record_ = std::move(*record);
    if (text_member(member(resumed.record_, "end"), "result") == run_end::completed)
        throw ResumeRefused("The run of " + resumed.started() + " (" + name +
                            ") completed: there is nothing to resume. Upload without resuming to upload the packs again.");
    // Done only after the form check, so that merge_resumed meets lists and objects where
    // record_kinds has them.
    for (Json& collection : resumed.record_["collections"])
        merge_resumed(collection);
    return resumed;
}

std::string ResumedRun::started() const
{
    return shown_time(text_member(record_, "started"));
}

std::string ResumedRun::server() const
{
    return text_member(record_, "server");
}

std::string ResumedRun::stopped_step() const
{
    return text_member(member(record_, "end"), "step");
}

std::string ResumedRun::stopped_collection() const
{
    return text_member(member(record_, "end"), "collection");
}

// Compares names both ways and then contents, so the cheap tests come before any pack is hashed.
// With A and B recorded and A and C staged, B is reported as not staged and C is never reached.
// The order of the packs does not matter.
void ResumedRun::check_packs(const fs::path& downloads) const
{
    const std::string start = "The packs staged now are not those of the run of " + started() + ": ";
    const std::string end = ". Stage the same packs to resume it, or upload without resuming.";
    const std::vector<fs::path> staged = list_matching(downloads, pack_pattern);
    std::set<std::string> staged_names;
    for (const fs::path& pack : staged)
        staged_names.insert(file_name_utf8(pack));
    std::set<std::string> recorded_names;
    for (const Json& pack : member(record_, "packs")) {
        const std::string name = text_member(pack, "file");
        recorded_names.insert(name);
        if (!staged_names.count(name))
            throw ResumeRefused(start + "the pack " + quoted(name) + " is not staged" + end);
    }
    for (const fs::path& pack : staged) {
        const std::string name = file_name_utf8(pack);
        if (!recorded_names.count(name))
            throw ResumeRefused(start + "the pack " + quoted(name) + " was not part of that run" + end);
    }
    for (const Json& pack : member(record_, "packs")) {
        const std::string name = text_member(pack, "file");
        // The first loop over the recorded packs has made sure that this name is one list_matching
        // found in downloads.
        const fs::path path = downloads / utf8_to_path(name);
        if (const std::optional<std::string> kind = not_a_regular_file(path))
            throw ResumeRefused(start + "the pack " + quoted(name) + " " + *kind + ", not a pack file" + end);
        std::error_code unknown;
        const Json& size = member(pack, "size");
        // A size that is missing or not unsigned counts as changed. When file_size fails it
        // returns the largest value of its type, which no real pack has, so that counts as changed
        // too. A different size spares the hashing.
        const bool same_size = size.is_number_unsigned() && size.get<std::uintmax_t>() == fs::file_size(path, unknown);
        if (!same_size || text_member(pack, "sha256") != file_sha256(path))
            throw ResumeRefused(start + "the pack " + quoted(name) + " has changed since" + end);
    }
}

void ResumedRun::check_server(const std::string& server) const
{
    // Host names are the same in any case.
    if (lower_ascii(server) != lower_ascii(this->server()))
        throw ResumeRefused("The run of " + started() + " uploaded to the server " + this->server() + ", not to " +
                            server + ". Type " + this->server() + " to resume it, or upload without resuming.");
}

// Must come before earlier_profile, earlier_fileset or custom_field_save are asked, as these
// compare with the server's lists. Anything that is no list is kept as an empty one, so loops over
// it can rely on an array.
void ResumedRun::set_server_lists(const Json& payload_list, const Json& custom_field_list)
{
    const Json& results = member(payload_list, "results");
    payloads_ = results.is_array() ? results : Json::array();
    custom_fields_ = custom_field_list.is_array() ? custom_field_list : Json::array();
}

std::string ResumedRun::collection_name(std::size_t collection) const
{
    const Json& collections = member(record_, "collections");
    return collection < collections.size() ? text_member(collections[collection], "name") : std::string();
}

// The result refers into record_ and lasts only as long as this object does. An index past the
// recorded collections gives null, which loops like an empty list.
const Json& ResumedRun::entries(std::size_t collection, Created kind) const
{
    const Json& collections = member(record_, "collections");
    if (collection >= collections.size())
        return json_null();
    return member(collections[collection], created_key(kind));
}

const Json& ResumedRun::entry_for_file(std::size_t collection, Created kind, const std::string& file) const
{
    for (const Json& entry : entries(collection, kind))
        if (text_member(entry, "file") == file)
            return entry;
    return json_null();
}

// The order matters: an answer settles it, then a refusal, and only then does sent count. sent
// alone gives unknown, sent with a refused_status of 409 gives not_sent, and sent with answered
// gives created. unknown is the case that earlier_profile and earlier_fileset try to settle from
// the server's list.
Earlier ResumedRun::write(const Json& entry)
{
    if (is_true(entry, "answered"))
        return Earlier::created;
    // The server answered that it would not do it.
    if (member(entry, "refused_status").is_number_integer())
        return Earlier::not_sent;
    return is_true(entry, "sent") ? Earlier::unknown : Earlier::not_sent;
}

std::string already_created_line(const ResumedRun& resumed, const std::vector<std::string>& items)
{
    std::string line = "    Already created by the run of " + resumed.started() + ": ";
    for (std::size_t at = 0; at < items.size(); ++at)
        line += (at ? ", " : "") + items[at];
    return line;
}

// entry must be an object, since value() throws on another type; a missing name or id is shown as
// log_value_text shows null.
std::string already_created_object(std::string_view kind, const Json& entry)
{
    return std::string(kind) + " \"" + log_value_text(entry.value("name", Json())) +
           "\" with ID: " + log_value_text(entry.value("id", Json()));
}

namespace {

// Shared by the three lines below, so that they say it in the same words.
constexpr std::string_view may_exist_twice = "it may now exist twice on the server";

} // namespace

std::string maybe_twice_line(const ResumedRun& resumed, const std::string& object, const std::string& why)
{
    return "    The run of " + resumed.started() + " sent " + object + " but got no answer, and " + why +
           ": it is created again, so " + std::string(may_exist_twice) + ".";
}

std::string sent_again_line(const std::string& object, const std::string& why)
{
    return "    The first request for " + object + " ended in " + why + " and may have been carried out, and " +
           no_list_to_check + ": it was sent again, so " + std::string(may_exist_twice) + ".";
}

// Words for the write at which the journal broke off, or nothing when the record's end has no
// cut_write. Kind query_group in collection Base gives "its query group in the collection Base",
// smart_groups gives "one of its smart groups in the collection Base", and a kind not in the table
// gives "its last write for the collection Base".
std::optional<std::string> cut_write_object(const ResumedRun& resumed)
{
    const Json& cut = member(member(resumed.record(), "end"), "cut_write");
    if (!cut.is_object())
        return std::nullopt;
    const std::string collection = text_member(cut, "collection");
    const std::string key = text_member(cut, "kind");
    const RecordKind* kind = nullptr;
    for (const RecordKind& row : record_kinds)
        if (row.key == key)
            kind = &row;
    std::string words = kind ? std::string(kind->key) : std::string();
    std::replace(words.begin(), words.end(), '_', ' ');
    std::string object = !kind ? "its last write" : kind->list ? "one of its " + words : "its " + words;
    if (!collection.empty())
        object += std::string(kind ? " in" : " for") + " the collection " + collection;
    return object;
}

std::string cut_write_line(const ResumedRun& resumed, const std::string& object)
{
    return "    The journal of the run of " + resumed.started() + " was cut short in a change for a write it may " +
           "have sent, " + object + "; the journal cannot tell which object that was, so " +
           std::string(may_exist_twice) + ".";
}

std::string may_exist_twice_summary(const std::vector<std::string>& objects)
{
    std::string line = "\nThese objects may now exist twice on the server; look for a second copy of each: ";
    for (std::size_t at = 0; at < objects.size(); ++at)
        line += (at ? ", " : "") + objects[at];
    return line;
}

// Gathers records and journals, sorts them by age and goes through them from the newest on,
// stopping at the first that may have written to the server. passed_over_stem leaves out one run,
// whether its file is a .json or a .journal, since only the stem is compared.
std::optional<fs::path> newest_run_record(const fs::path& logs_folder, const fs::path& passed_over_stem)
{
    std::vector<fs::path> files = list_matching(logs_folder, "*.json");
    // A journal is left only by a run that never wrote its record.
    for (fs::path& journal : list_matching(logs_folder, "*.journal"))
        files.push_back(std::move(journal));
    // A file without a start that can be read has no place in time: "last" never means it.
    std::vector<std::pair<RunAge, fs::path>> records;
    for (fs::path& file : files) {
        if (!passed_over_stem.empty() && file.stem() == passed_over_stem)
            continue;
        if (std::optional<RunAge> age = run_age(file); age && age->started_utc)
            records.push_back({std::move(*age), std::move(file)});
    }
    std::sort(records.begin(), records.end(),
              [](const auto& left, const auto& right) { return right.first < left.first; });
    for (const auto& [age, file] : records) {
        // With a record, reached_server decides; without one, only a damaged journal ends the
        // search, and an unreadable .json is passed over.
        const RecordRead read = read_record_json(file);
        // An older run is no stand-in for one that may have sent writes: its resume is refused
        // with the reason instead.
        if (read.record ? reached_server(*read.record) : read.damaged_journal)
            return file;
    }
    return std::nullopt;
}

// Gives the record as it was read, with neither the form check nor the merging of
// ResumedRun::read; the reason for a failure is dropped.
std::optional<Json> run_record_json(const fs::path& file)
{
    return read_record_json(file).record;
}

// Tells whether the newest run can be resumed: a refusal becomes nothing, and no older run is
// tried in its place. The server is compared first, as check_packs may have to hash every pack.
// Exceptions other than ResumeRefused go on to the caller, and set_server_lists is still to be
// called on the result.
std::optional<ResumedRun> resumable_run(const fs::path& logs_folder, const std::string& server,
                                        const fs::path& downloads)
{
    const std::optional<fs::path> newest = newest_run_record(logs_folder);
    if (!newest)
        return std::nullopt;
    try {
        ResumedRun resumed = ResumedRun::read(*newest);
        resumed.check_server(server);
        resumed.check_packs(downloads);
        return resumed;
    } catch (const ResumeRefused&) {
        return std::nullopt;
    }
}

} // namespace engine
