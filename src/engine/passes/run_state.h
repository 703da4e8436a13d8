// What one run knows while it goes, handed from the driver to the passes. The passes build on
// this, never on the driver that calls them.
#pragma once

#include "common/json.h"
#include "engine/base/file_problem.h"
#include "engine/base/log_sink.h"
#include "engine/base/run_progress.h"
#include "engine/base/workspace.h"
#include "engine/passes/custom_field_names.h"
#include "engine/record/resumed_run.h"
#include "engine/record/run_record.h"

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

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
    // The names in payload_list, gathered once for the whole run: the list is not refreshed, and
    // with hundreds of packs on a server of hundreds of thousands of payloads, gathering them
    // for each fileset group was most of the pass's time.
    std::optional<TakenNames> payload_names;
    Json custom_field_list = Json::array();
    // Packs that could not be extracted; they have no collection, and the preflight reports them.
    std::vector<PackProblem> archive_problems;
    // The collection a pass last asked for its folder, so that a failure can name it.
    mutable std::optional<std::size_t> collection_in_progress;
    // Where the run is, for a view that shows it; told of the collection with collection_in_progress.
    mutable ProgressReport progress;
    // What the run has done so far, object by object.
    RunRecord record;
    // The stopped run this run takes over from, if any.
    std::optional<ResumedRun> resumed;
    // Objects that may now exist twice on the server, as the log names them ("smart group
    // \"X\""): sent again after an attempt the server may have carried out. The run's end
    // repeats them.
    std::vector<std::string> may_exist_twice;
    // A plan goes through the passes as a run does, but each write only goes into the record as
    // planned (see ServerWrite), what the run would do besides (rewrite a pack file, write a
    // dashboard, read back what a write created) is left undone (see acts()), and the passes'
    // own lines and traces are not shown: log_view takes nothing meanwhile.
    bool planning = false;
    // While planning: the log the plan is shown in, for the little it says during the passes.
    LogSink* plan_view = nullptr;

    // Whether the passes do what a run does besides its writes to the server; a plan does not.
    bool acts() const { return !planning; }
    // A developer trace of a pass at work; a plan, whose passes do not work, has none.
    void trace(std::string_view line) const;

    std::filesystem::path collection_folder(std::size_t index) const;
    // The collection's folder as listed once. Its files change during a run only by being
    // rewritten in place, so a pass lists it once, and the next pass again only when another
    // collection was listed in between.
    const FolderListing& collection_files(std::size_t index) const;

private:
    mutable std::optional<FolderListing> listed_; // the folder collection_files() listed last
};

} // namespace engine
