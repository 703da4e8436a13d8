// engine/packs: collection packs extracted, and their files read within the input limits.
//
// Reading a collection pack's files within the limits of common/input_limits.h, and the text by
// which the log names a path. Every pass and the preflight read pack files through here.
#pragma once

#include "common/json.h"

#include <filesystem>
#include <string>
#include <string_view>

namespace engine {

// A pack file's bytes, or why they were not read.
struct PackBytes {
    std::string bytes;
    std::string problem; // empty when bytes hold the file, else "is not a file", "is larger than 32 MiB", ...
    bool too_large = false; // the problem is the size: a regular file, beyond what a pack file may be
};

// The file's bytes when it is a regular file no larger than a pack file may be.
PackBytes read_pack_bytes(const std::filesystem::path& file);

// A pack file parsed as JSON from its UTF-8 bytes, or why it could not be.
struct PackJson {
    Json value;
    std::string problem; // empty when value holds the file, else "is not valid JSON (line 3, column 7)"
};

// Nesting beyond the limit is refused while parsing, so nothing deep is ever built.
PackJson parse_pack_json(std::string_view bytes);

PackJson read_pack_json(const std::filesystem::path& file);

// The same for a pass, where a problem ends the run with a sentence naming the collection.
Json load_pack_json(const std::filesystem::path& file, const std::string& collection);

// The file's SHA-256 as lower-case hexadecimal; empty when it cannot be read.
std::string file_sha256(const std::filesystem::path& file);

} // namespace engine
