// Whether the packs staged now were already uploaded to the same server by the newest run that
// reached it, whole or part-way: a second upload of them creates a second copy of every object
// that run created, under new names.
#pragma once

#include "engine/record/created_objects.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace engine {

struct EarlierUpload {
    std::filesystem::path record; // the earlier run's record (or journal)
    std::string started;          // its start as the log shows it: "2026-12-15 11:41:30"
    bool completed = true;        // false: it stopped part-way
    // What it created on the server, which an upload of the same packs creates again.
    std::vector<CreatedObject> created;
    // false: it stopped on an answer that a resume would meet again (an object gone from the server).
    bool resume_helps = true;
};

// The newest run that reached the server, when it ran against this server (in any case) with
// exactly the packs staged in downloads: the same names, sizes and SHA-256, and either completed
// or stopped after creating something. Nothing when that run went to another server, had other
// packs, created nothing, or its record cannot be read as one. A run that asks about itself
// names its own record, whose journal is already in the folder.
std::optional<EarlierUpload> earlier_upload_of_staged_packs(const std::filesystem::path& logs_folder,
                                                            const std::string& server,
                                                            const std::filesystem::path& downloads,
                                                            const std::filesystem::path& own_record = {});

// The same, when that run completed (a stopped one is offered for resuming instead).
std::optional<EarlierUpload> completed_upload_of_staged_packs(const std::filesystem::path& logs_folder,
                                                              const std::string& server,
                                                              const std::filesystem::path& downloads,
                                                              const std::filesystem::path& own_record = {});

// The run's warning before anything is sent.
std::string second_copies_warning(const EarlierUpload& earlier, const std::string& server);
// Why a run that must not create second copies ends there.
std::string second_copies_refusal(const EarlierUpload& earlier);

} // namespace engine
