// One upload from start to end: preflight, extraction, the five passes, the model update.
#pragma once

#include "common/file_io.h"
#include "common/json.h"
#include "engine/log_sink.h"
#include "engine/preflight.h"
#include "engine/resumed_run.h"
#include "engine/run_record.h"
#include "engine/workspace.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace main_app {

struct CollectionRecord {
    int id = 0;
    std::vector<std::string> cf_name;
    std::vector<std::string> new_cf_name;
};

// What one run knows, handed from the driver to the passes.
struct RunState {
    LogSink* log_view = nullptr;
    std::vector<std::string> packs;       // staged pack file names, in pack order
    std::vector<std::string> collections; // collection folder name of each pack
    std::vector<CollectionRecord> records;
    std::optional<Json> payload_list;
    Json custom_field_list = Json::array();
    // Packs that could not be extracted; they have no collection, and the preflight reports them.
    std::vector<PackProblem> archive_problems;
    // The collection a pass last asked for its folder, so that a failure can name it.
    mutable std::optional<std::size_t> collection_in_progress;
    // What the run has done so far, object by object.
    RunRecord record;
    // The stopped run this run takes over from, if any.
    std::optional<ResumedRun> resumed;
    // Objects that may now exist twice on the server, as the log names them ("smart group
    // \"X\""): sent again after an attempt the server may have carried out. The run's end
    // repeats them.
    std::vector<std::string> may_exist_twice;

    std::filesystem::path collection_folder(std::size_t index) const;
    // The collection's folder as listed once. Its files change during a run only by being
    // rewritten in place, so a pass lists it once, and the next pass again only when another
    // collection was listed in between.
    const FolderListing& collection_files(std::size_t index) const;

private:
    mutable std::optional<FolderListing> listed_; // the folder collection_files() listed last
};

// A failure that ends the run; what() is the sentence the log shows.
class RunError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct RunOptions {
    // Everything up to the passes as a run does it (credential checks, extraction, preflight,
    // the server's lists), then what the passes would create instead of creating it: no write
    // request, no fileset import, no model update, cache/dashboards left as it is.
    bool plan = false;
    // Leave the run's log and record in cache/logs.
    bool keep_run_files = false;
    // With the files kept: a last line that names the log. The window wants it (its log view is
    // gone when it closes); the console's output stays as it always was.
    bool name_log_file = false;
    // Also write the record here.
    std::optional<std::filesystem::path> report_file;
    // The record of a stopped run to take over from: what it created is not created again.
    std::optional<std::filesystem::path> resume_from;
};

struct RunOutcome {
    std::optional<std::string> result; // as main returns it
    RunRecord record;
};

// One run, or one plan, with its record.
RunOutcome run(LogSink* log_view, const RunOptions& options);

// Returns "Error" when a credential check fails, nothing otherwise.
std::optional<std::string> main(LogSink* log_view = nullptr);

void log_text(LogSink* log_view, const std::string& text);

// A pack that cannot be extracted. what() names the pack; problem() is the same sentence
// without the pack's name ("is not a ZIP archive (Not a zip archive)"). A pack can have several
// problems at once (members that clash); problems() holds them all, problem() the first.
class ArchiveError : public FileError {
public:
    ArchiveError(const std::string& pack_name, const std::string& problem)
        : ArchiveError(pack_name, std::vector<std::string>{problem})
    {
    }
    ArchiveError(const std::string& pack_name, std::vector<std::string> problems)
        : FileError(pack_name + " " + problems.front()), problems_(std::move(problems))
    {
    }
    const std::string& problem() const { return problems_.front(); }
    const std::vector<std::string>& problems() const { return problems_; }

private:
    std::vector<std::string> problems_;
};

// Extracts a pack into extracted; returns the first member's stored name.
std::string unzip_file(const std::filesystem::path& pack);
// The same into any folder, with the path rules of the given host. Throws ArchiveError, before
// anything is written when members would land on the same file or the pack declares more
// unpacked bytes than the destination's disk has free.
std::string unzip_file(const std::filesystem::path& pack, const std::filesystem::path& destination,
                       std::string_view os_type);
// The same with the destination's free space given, as a test gives it.
std::string unzip_file(const std::filesystem::path& pack, const std::filesystem::path& destination,
                       std::string_view os_type, std::uintmax_t free_bytes);

// The collection folder for a pack's first member: its first step after the path cleaning of
// extraction, so that no name can lead outside extracted. Empty when the name has no step left.
std::string collection_folder_name(const std::string& first_member);
std::string collection_folder_name(const std::string& first_member, std::string_view os_type);

} // namespace main_app
