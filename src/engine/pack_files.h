// Reading a collection pack's JSON files, and the text by which the log names a path.
#pragma once

#include "common/json.h"

#include <filesystem>
#include <string>

namespace main_app {

// A pack file parsed as JSON from its UTF-8 bytes, or why it could not be.
struct PackJson {
    Json value;
    std::string problem; // empty when value holds the file, else "is not valid JSON (line 3, column 7)"
};

PackJson read_pack_json(const std::filesystem::path& file);

// The same for a pass, where a problem ends the run with a sentence naming the collection.
Json load_pack_json(const std::filesystem::path& file, const std::string& collection);

} // namespace main_app
