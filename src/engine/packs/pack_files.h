// engine/packs: collection packs extracted, and their files read within the input limits.
//
// Reading a collection pack's files within the limits of common/input_limits.h, and the text by
// which the log names a path. Every pass and the preflight read pack files through here.
#pragma once

#include "common/json.h"
#include "engine/base/result.h"

#include <filesystem>
#include <string>
#include <string_view>

namespace engine {

// The file's bytes when it is a regular file no larger than a pack file may be; else "is not a
// file" or "cannot be read" (a problem of kind unreadable), or "is larger than 32 MiB, ..." (of
// kind over_limit).
Result<std::string> read_pack_bytes(const std::filesystem::path& file);

// A pack file parsed as JSON from its UTF-8 bytes, or why it could not be ("is not valid JSON
// (line 3, column 7)"). Nesting beyond the limit is refused while parsing, so nothing deep is
// ever built.
Result<Json> parse_pack_json(std::string_view bytes);

Result<Json> read_pack_json(const std::filesystem::path& file);

// The same for a pass, where a problem ends the run with a sentence naming the collection.
Json load_pack_json(const std::filesystem::path& file, const std::string& collection);

// The file's SHA-256 as lower-case hexadecimal; empty when it cannot be read.
std::string file_sha256(const std::filesystem::path& file);

} // namespace engine
