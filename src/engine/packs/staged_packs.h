// The packs staged in downloads as the checks before a run and the run's record know them: name,
// size and SHA-256, read once per Upload. Hashing gigabytes of packs takes seconds, so the window
// has them read on its worker before it asks whether to upload again or resume, and hands them to
// the run; the earlier-run checks, the resume's check and the record all take them from here.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace engine {

struct StagedPack {
    std::string file;        // the file name, UTF-8
    std::uintmax_t size = 0; // 0 when it is not a regular file
    std::string sha256;      // lower-case hexadecimal; empty when it is not a file or could not be read
    std::string not_a_file;  // why it is no pack file ("is a FIFO", ...); empty for a regular file
};

// In the order the folder lists them.
using StagedPacks = std::vector<StagedPack>;

// Every pack in the folder, each read to its end once; nothing else is opened.
StagedPacks read_staged_packs(const std::filesystem::path& downloads);

// The pack of that file name, or nullptr.
const StagedPack* find_staged_pack(const StagedPacks& packs, const std::string& file);

} // namespace engine
