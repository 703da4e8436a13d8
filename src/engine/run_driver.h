// One upload from start to end: preflight, extraction, the five passes, the model update.
#pragma once

#include "common/json.h"
#include "engine/log_sink.h"

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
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

    std::filesystem::path collection_folder(std::size_t index) const;
};

// A failure that ends the run; what() is the sentence the log shows.
class RunError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Returns "Error" when a credential check fails, nothing otherwise.
std::optional<std::string> main(LogSink* log_view = nullptr);

void log_text(LogSink* log_view, const std::string& text);

// Extracts a pack into extracted; returns the first member's stored name.
std::string unzip_file(const std::filesystem::path& pack);

// The collection folder for a pack's first member: its first step after the path cleaning of
// extraction, so that no name can lead outside extracted.
std::string collection_folder_name(const std::string& first_member);

} // namespace main_app
