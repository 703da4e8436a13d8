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

// The file's SHA-256 as lower-case hexadecimal; empty when it cannot be read.
std::string file_sha256(const std::filesystem::path& file);

// A path as UTF-8 text, whatever the host's own encoding of paths.
std::string path_text(const std::filesystem::path& path);

} // namespace main_app
