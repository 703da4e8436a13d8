// engine/run: a run as a whole: its start, credential checks, lock, preflight, driver and plan.
//
// One upload from start to end: preflight, extraction, the five passes, the model update.
#pragma once

#include "engine/base/log_sink.h"
#include "engine/base/run_progress.h"
#include "engine/record/run_record.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace platform {
class SecretStore;
}

namespace engine {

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
    // When the newest run completed against this server with exactly the staged packs, end the
    // run before anything is sent instead of creating every object a second time. Without it the
    // run warns and goes on.
    bool refuse_second_copies = false;
    // Told where the run is as it goes, and how it ended; nullptr: nobody (the console).
    RunProgress* progress = nullptr;
    // Where the console finds the token and the password kept for the server and user typed;
    // none: it asks for them.
    platform::SecretStore* secret_store = nullptr;
    // Called on the run's thread once the Admin account and the API token have both been
    // accepted.
    std::function<void()> credentials_accepted;
};

struct RunOutcome {
    std::optional<std::string> result; // as run_upload returns it
    RunRecord record;
    std::filesystem::path log_file; // the run's log in cache/logs; empty when none was kept
};

// One run, or one plan, with its record.
RunOutcome run(LogSink* log_view, const RunOptions& options);

// One run with no options. Returns "Error" when a credential check fails, nothing otherwise.
std::optional<std::string> run_upload(LogSink* log_view = nullptr);

} // namespace engine
