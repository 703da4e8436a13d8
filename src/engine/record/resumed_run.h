// A stopped run read back from its record, so that a new run over the same packs can take over
// from it without creating again what it created. Objects are matched collection by collection
// (the packs are the same, so the collections come in the same order) and, within a collection,
// by the pack file they came from.
#pragma once

#include "common/json.h"
#include "engine/record/run_record.h"

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

// Why a run cannot take over from a record; what() is the sentence the user reads.
class ResumeRefused : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// What became of one write of the stopped run.
enum class Earlier {
    not_sent, // the object is still to be created
    created,  // its answer came back, or the server's list shows it
    unknown,  // sent without an answer, and no list of the server can tell
};

class ResumedRun {
public:
    // Reads the record of a stopped run. Throws ResumeRefused for a file that cannot be read or
    // is not a run record, and for a run that completed.
    static ResumedRun read(const std::filesystem::path& file);

    const std::filesystem::path& file() const { return file_; }
    // The stopped run's start as the log shows it: "2026-12-15 11:41:30".
    std::string started() const;
    std::string server() const;
    // Where it stopped: the step and the collection (empty when it named none).
    std::string stopped_step() const;
    std::string stopped_collection() const;

    // Throws ResumeRefused when the packs staged in downloads are not the ones the record names
    // (missing, added, or changed in size or content).
    void check_packs(const std::filesystem::path& downloads) const;
    // Throws ResumeRefused when the record is of another server.
    void check_server(const std::string& server) const;

    // The server's lists as this run fetched them, for the writes sent without an answer.
    void set_server_lists(const Json& payload_list, const Json& custom_field_list);
    const Json& server_payloads() const { return payloads_; }
    const Json& server_custom_fields() const { return custom_fields_; }
    // The stopped run's record as read, with what a resumed run took over merged in.
    const Json& record() const { return record_; }

    // The name of the collection at this place in the stopped run.
    std::string collection_name(std::size_t collection) const;
    // The stopped run's entries of a kind in a collection: a list, or one object or null.
    const Json& entries(std::size_t collection, Created kind) const;
    // The entry of the list kind for a pack file, or null.
    const Json& entry_for_file(std::size_t collection, Created kind, const std::string& file) const;

    // A write that no list of the server shows: created when answered, not sent when the
    // server refused it.
    static Earlier write(const Json& entry);

private:
    std::filesystem::path file_;
    Json record_;
    Json payloads_ = Json::array();      // the server's payloads, this run
    Json custom_fields_ = Json::array(); // the server's custom fields, this run
};

// "    Already created by the run of <time>: <items>", the items separated by commas.
std::string already_created_line(const ResumedRun& resumed, const std::vector<std::string>& items);
// One object of that line as the stopped run's record holds it: kind "name" with ID: id.
std::string already_created_object(std::string_view kind, const Json& entry);
// Why a write sent without an answer could not be settled: no list of the server shows such
// objects, or the one that does cannot tell which is that write's.
inline const std::string no_list_to_check = "the server lists nothing to check it against";
inline const std::string payload_list_cannot_tell = "the server's payload list cannot tell whether it was created";
// For a write the stopped run sent without getting an answer, where no list of the server can
// tell whether it was done: it is sent again, and the user is told which object may be there twice.
std::string maybe_twice_line(const ResumedRun& resumed, const std::string& object,
                             const std::string& why = no_list_to_check);
// For a write of this run that the REST client sent again after an attempt the server may have
// carried out (why: "a read time-out", "a lost connection"), where no list of the server can tell.
std::string sent_again_line(const std::string& object, const std::string& why);
// The write a stopped run's journal was cut in, when the journal cannot tell which object it
// was: "one of the smart groups of the collection Ops", or less where less can be read; nothing
// when the record names no such write.
std::optional<std::string> cut_write_object(const ResumedRun& resumed);
// For that write: it may have been carried out, and its object may now be there twice.
std::string cut_write_line(const ResumedRun& resumed, const std::string& object);
// The run's last word on them: every object that may now exist twice, by name.
std::string may_exist_twice_summary(const std::vector<std::string>& objects);

// The newest record in the folder, by the start in UTC that it holds (see RunAge), of a run that
// reached the server (it stopped or completed); records of runs that ended before sending
// anything, plans and refused resumes are passed over, and so are records whose start cannot be
// read and the files named passed_over_stem (a run's own journal, while it runs). A journal
// that shows its run started but is damaged after that is taken, for the resume to refuse.
std::optional<std::filesystem::path> newest_run_record(const std::filesystem::path& logs_folder,
                                                       const std::filesystem::path& passed_over_stem = {});

// A run record (or the record a journal makes again) read within the record's limits; nothing
// when the file cannot be read as one.
std::optional<Json> run_record_json(const std::filesystem::path& file);

// The record to offer the window's user: the newest run record when that run stopped, against
// this server, with exactly the packs now staged.
std::optional<ResumedRun> resumable_run(const std::filesystem::path& logs_folder, const std::string& server,
                                        const std::filesystem::path& downloads);

} // namespace engine
