// engine: its one face, all that the window and the console call. Nothing under src/app or
// src/cli includes another header of src/engine; what they need that is not here is added here.
#pragma once

#include "engine/base/log_sink.h"     // where a run's lines go, and the engine's own lines
#include "engine/base/log_text.h"
#include "engine/base/run_progress.h" // where a run is as it goes, for the window's status line
#include "engine/base/workspace.h"    // the folders, the cached packs and their staging
#include "engine/record/recording_sink.h" // the last line of a run's log, for a run ended at once
#include "engine/record/run_ending.h" // the words that end a run that did not complete
#include "engine/run/engine_start.h"  // loading the engine, and the run credentials
#include "engine/run/pack_check_command.h" // main_app --check: packs checked offline, with rules
#include "engine/run/run_driver.h"    // a run with its options, and what came of it
#include "engine/run/run_lock.h"      // one run at a time on a base folder

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace engine {

// The questions asked before a run, both about the runs kept in the workspace's logs folder and
// the packs staged in its downloads folder.

// A stopped run over exactly the staged packs on this server: a new run can take over from it
// (RunOptions::resume_from) instead of creating again what it created.
struct StoppedRun {
    std::filesystem::path record; // its record, or the journal of a run ended at once
    std::string step;             // the step it stopped during
    std::string collection;       // the collection it stopped in; empty when it named none
    std::size_t created = 0;      // the objects it created on the server
    std::string created_text;     // the same as the summary counts them: "7 objects"
    // It stopped on an answer that a resume would meet again (an object gone from the server).
    bool resume_meets_the_same_answer = false;
};

std::optional<StoppedRun> run_to_resume(const std::string& server);

// A run that completed over exactly the staged packs on this server: uploading them again
// creates a second copy of every object.
struct CompletedUpload {
    std::filesystem::path record;
    std::string started; // as the log shows it: "2026-12-15 11:41:30"
};

std::optional<CompletedUpload> completed_upload_of_staged_packs(const std::string& server);

// The newest run that reached the server, stopped or completed: what "resume the last run" names.
std::optional<std::filesystem::path> last_run_record();

} // namespace engine
