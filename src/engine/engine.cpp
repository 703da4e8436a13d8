/*
 * Answers the questions asked before a run by searching the workspace's logs folder for earlier
 * runs. The first two also take the server and the downloads folder, and reduce what they find to
 * the plain structs of engine.h. Nothing is kept between calls, and an empty optional means that
 * no run was found.
 */
#include "engine/engine.h"

#include "engine/record/created_objects.h"
#include "engine/record/earlier_run.h"
#include "engine/record/resumed_run.h"

namespace engine {

std::optional<StoppedRun> run_to_resume(const std::string& server)
{
    const Workspace& folders = workspace();
    const std::optional<ResumedRun> stopped = resumable_run(folders.logs, server, folders.downloads);
    if (!stopped)
        return std::nullopt;
    // One count feeds both the number and its text, so the two cannot disagree.
    const std::size_t created = created_objects(stopped->record()).size();
    // A record without an "end" member passes a null Json to the last check.
    return StoppedRun{stopped->file(),
                      stopped->stopped_step(),
                      stopped->stopped_collection(),
                      created,
                      object_count_text(created),
                      resume_meets_the_same_answer(stopped->record().value("end", Json()))};
}

std::optional<CompletedUpload> completed_upload_of_staged_packs(const std::string& server)
{
    const Workspace& folders = workspace();
    // This is the overload with three arguments, which does the search, not a call back into this
    // one.
    const std::optional<EarlierUpload> earlier = completed_upload_of_staged_packs(folders.logs, server, folders.downloads);
    if (!earlier)
        return std::nullopt;
    return CompletedUpload{earlier->record, earlier->started};
}

std::optional<std::filesystem::path> last_run_record()
{
    return newest_run_record(workspace().logs);
}

} // namespace engine
