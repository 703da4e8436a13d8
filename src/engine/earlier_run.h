// Whether the packs staged now were already uploaded, whole, to the same server: a second
// upload of them creates a second copy of every object, under new names.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace main_app {

struct EarlierUpload {
    std::filesystem::path record; // the completed run's record
    std::string started;          // its start as the log shows it: "2026-12-15 11:41:30"
};

// The newest run that reached the server, when it completed against this server (in any case)
// with exactly the packs staged in downloads: the same names, sizes and SHA-256. Nothing when that
// run stopped (a resume is offered instead), went to another server, had other packs, or its
// record cannot be read as one. A run that asks about itself names its own record, whose journal
// is already in the folder.
std::optional<EarlierUpload> completed_upload_of_staged_packs(const std::filesystem::path& logs_folder,
                                                              const std::string& server,
                                                              const std::filesystem::path& downloads,
                                                              const std::filesystem::path& own_record = {});

// The run's warning before anything is sent.
std::string second_copies_warning(const EarlierUpload& earlier, const std::string& server);
// Why a run that must not create second copies ends there.
std::string second_copies_refusal(const EarlierUpload& earlier);

} // namespace main_app
