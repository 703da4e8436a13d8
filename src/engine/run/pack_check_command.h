// `main_app --check`: the packs a command line names, checked, and the findings printed.
#pragma once

#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

namespace engine {

struct PackCheckOptions {
    std::vector<std::filesystem::path> paths; // packs, or folders of packs; none: the staged packs
    bool json = false;
    bool strict = false;
};

// The packs the paths name: a file as it is, a folder's "*.zip" in name order; nothing when a
// path names nothing, with problem set to a sentence that says so.
std::vector<std::filesystem::path> packs_named(const std::vector<std::filesystem::path>& paths,
                                               std::string& problem);

// Checks and prints (lines and counts, or the JSON object, on out); returns the exit status:
// 0 clean, 1 a finding that counts as an error, 2 a path that names nothing (said on errors).
int run_pack_check(const PackCheckOptions& options, std::ostream& out, std::ostream& errors);

} // namespace engine
