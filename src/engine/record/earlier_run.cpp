/*
 * Decides whether the staged packs repeat the newest earlier run, and words the warning or refusal
 * that follows. The record found in the logs folder must pass its form check and be of kind "run",
 * then match on server and finally on packs, with the costly hashing left to the end. A run that
 * did not complete is first re-read through ResumedRun, so the objects it took over count too.
 * Every mismatch gives nothing, and no older record is tried after the newest one.
 */
#include "engine/record/earlier_run.h"

#include "common/ascii_case.h"
#include "common/json.h"
#include "common/json_members.h"
#include "common/path_text.h"
#include "engine/base/workspace.h"
#include "engine/packs/pack_files.h"
#include "engine/record/record_form.h"
#include "engine/record/resumed_run.h"
#include "engine/record/run_ending.h"
#include "engine/record/run_files.h"
#include "engine/record/run_record.h"
#include "platform/file_io.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace engine {

namespace {

// What identifies a pack's content besides its name, which is the key of the map holding these
// marks.
struct PackMark {
    std::uintmax_t size = 0;
    std::string sha256;
};

// The record's packs by name; nothing when a pack is there twice or lacks its size or hash.
std::optional<std::map<std::string, PackMark>> recorded_packs(const Json& record)
{
    // An empty list is refused as well; otherwise a record without packs would match an empty
    // downloads folder.
    const Json& packs = member(record, "packs");
    if (!packs.is_array() || packs.empty())
        return std::nullopt;
    std::map<std::string, PackMark> marks;
    for (const Json& pack : packs) {
        const Json& size = member(pack, "size");
        const std::string name = text_member(pack, "file");
        const std::string sha256 = text_member(pack, "sha256");
        if (name.empty() || sha256.empty() || !size.is_number_unsigned())
            return std::nullopt;
        // emplace leaves an existing name alone and reports false, which is how a repeated pack is
        // noticed.
        if (!marks.emplace(name, PackMark{size.get<std::uintmax_t>(), sha256}).second)
            return std::nullopt;
    }
    return marks;
}

// The staged packs are those marks: names first, then sizes, and only then the hashes, which
// read every byte.
bool staged_packs_are(const std::map<std::string, PackMark>& marks, const fs::path& downloads)
{
    const std::vector<fs::path> staged = list_matching(downloads, "*.zip");
    // With equal counts, finding every staged name among the marks proves the two sets equal.
    // Recorded a.zip and b.zip against staged a.zip and c.zip pass this test, 2 and 2, but c.zip
    // is then not found.
    if (staged.size() != marks.size())
        return false;
    for (const fs::path& pack : staged) {
        const auto mark = marks.find(file_name_utf8(pack));
        if (mark == marks.end() || not_a_regular_file(pack))
            return false;
        // The error-code form keeps a file that cannot be measured from throwing; it simply counts
        // as not matching.
        std::error_code unknown;
        const std::uintmax_t size = fs::file_size(pack, unknown);
        if (unknown || size != mark->second.size)
            return false;
    }
    // A separate loop, so that a wrong size in the last pack is found before any pack is hashed.
    // The at call cannot miss, because the first loop found every name.
    for (const fs::path& pack : staged)
        if (file_sha256(pack) != marks.at(file_name_utf8(pack)).sha256)
            return false;
    return true;
}

} // namespace

// Gives nothing at the first condition that fails, so a result means that all of them held. The
// own record is passed on by its stem, which is empty when the caller names none.
std::optional<EarlierUpload> earlier_upload_of_staged_packs(const fs::path& logs_folder, const std::string& server,
                                                            const fs::path& downloads, const fs::path& own_record)
{
    const std::optional<fs::path> newest = newest_run_record(logs_folder, own_record.stem());
    if (!newest)
        return std::nullopt;
    std::optional<Json> record = run_record_json(*newest);
    if (!record || record_form_problem(*record) || text_member(*record, "kind") != "run")
        return std::nullopt;
    // Read before the record may be replaced below, so it describes the end written in the newest
    // file itself.
    const bool completed = text_member(member(*record, "end"), "result") == run_end::completed;
    // A stopped run is read as a resume reads it: with what it took over from a run before it.
    if (!completed) {
        try {
            record = ResumedRun::read(*newest).record();
        } catch (const ResumeRefused&) {
            // A stopped run that cannot be resumed is treated as no earlier upload. Only
            // ResumeRefused is caught; other exceptions reach the caller.
            return std::nullopt;
        }
    }
    // Host names are the same in any case.
    if (server.empty() || lower_ascii(text_member(*record, "server")) != lower_ascii(server))
        return std::nullopt;
    const std::optional<std::map<std::string, PackMark>> packs = recorded_packs(*record);
    if (!packs || !staged_packs_are(*packs, downloads))
        return std::nullopt;
    // For a stopped run the values come from the record as re-read, so the list includes what it
    // took over from a run before it.
    EarlierUpload earlier{*newest, shown_time(text_member(*record, "started")), completed, created_objects(*record),
                          !resume_meets_the_same_answer(member(*record, "end"))};
    // A stopped run that created nothing leaves nothing to duplicate. A completed run is returned
    // even with an empty list.
    if (!completed && earlier.created.empty())
        return std::nullopt;
    return earlier;
}

// Only filters the result above: when the newest run stopped part-way the answer is nothing, even
// if an older completed run had the same packs.
std::optional<EarlierUpload> completed_upload_of_staged_packs(const fs::path& logs_folder, const std::string& server,
                                                              const fs::path& downloads, const fs::path& own_record)
{
    std::optional<EarlierUpload> earlier = earlier_upload_of_staged_packs(logs_folder, server, downloads, own_record);
    if (earlier && !earlier->completed)
        return std::nullopt;
    return earlier;
}

// Three wordings: stopped with a useful resume, stopped where a resume would meet the same answer,
// and completed. Only the stopped ones give a count of objects.
std::string second_copies_warning(const EarlierUpload& earlier, const std::string& server)
{
    const std::string record = path_to_utf8(earlier.record);
    if (!earlier.completed)
        return "\nWARNING: the run of " + earlier.started + " stopped part-way on " + server +
               " with these packs (" + record + ") after creating " + object_count_text(earlier.created.size()) +
               ". Uploading them again creates those a second time; " +
               (earlier.resume_helps
                    ? std::string("`main_app --resume last` (Resume in the window) takes over from it instead.")
                    : std::string("a resume cannot take over from it: it stopped on an answer a resume would meet "
                                  "again."));
    return "\nWARNING: these packs were uploaded to " + server + " by the run of " + earlier.started +
           ", which completed (" + record + "). Uploading them again creates a second copy of every object.";
}

// The text states that nothing was sent, so it is true only if the caller ends the run before its
// first write.
std::string second_copies_refusal(const EarlierUpload& earlier)
{
    if (!earlier.completed)
        return "The upload was refused so as not to create again the " + object_count_text(earlier.created.size()) +
               " that the run of " + earlier.started +
               " created before it stopped. Nothing was sent to the server. " +
               (earlier.resume_helps ? "Give --resume last to take over from it, or --again to upload the same packs "
                                       "again."
                                     : "Give --again to upload the same packs again (a resume would meet the answer "
                                       "it stopped on again).");
    return "The upload was refused so as not to create second copies of what the run of " + earlier.started +
           " created. Nothing was sent to the server. Give --again to upload the same packs again.";
}

} // namespace engine
