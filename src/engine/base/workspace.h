// engine/base: what every part of the engine stands on: folders, log lines, failures, text forms.
//
// Where the program's folders are, fixed at start-up, and the file operations on them.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

struct Workspace {
    std::filesystem::path resource_folder;   // R
    std::filesystem::path executable_folder; // E
    std::filesystem::path base_folder;       // B
    std::filesystem::path cache;
    std::filesystem::path dashboards;
    std::filesystem::path logs; // each run's log and record
    std::filesystem::path downloads;
    std::filesystem::path extracted;
    std::filesystem::path templates;
    std::filesystem::path media;
};

Workspace& workspace();

// The base folder for resource folder R and executable folder E on the given host.
std::filesystem::path base_folder_for(const std::filesystem::path& resource_folder,
                                      const std::filesystem::path& executable_folder,
                                      std::string_view os_type);

// Fixes every folder from the running executable's path.
void set_up_workspace(const std::filesystem::path& executable_path);

// The staged and cached packs.
inline constexpr std::string_view pack_pattern = "*.zip";

// A folder's entries as listed once, to be matched against as many patterns as a caller has:
// the preflight and each pass look for several kinds of file in a collection's folder.
class FolderListing {
public:
    // Matched by the rules of the host the program runs on (or emulates).
    explicit FolderListing(std::filesystem::path folder);
    // Matched by the rules of the given host ("macos" or "windows"), as a pack check looks at a
    // pack for both.
    FolderListing(std::filesystem::path folder, std::string_view os_type);

    const std::filesystem::path& folder() const { return folder_; }

    // The entries whose names match a pattern with "*" wildcards, in the order the file system
    // listed them; dot names never match; case-insensitive on the Windows host only.
    std::vector<std::filesystem::path> matching(std::string_view pattern) const;

    // The same entries as another file system could list them: this one first, the others in
    // their order. Where a pass takes only the first match, this shows what it would take there.
    FolderListing with_first(const std::filesystem::path& entry) const;

private:
    std::filesystem::path folder_;
    std::string os_type_;
    std::vector<std::filesystem::path> entries_; // dot names left out
};

// Whether an entry's name matches the pattern as a listing on the given host matches it.
bool name_matches(std::string_view name, std::string_view pattern, std::string_view os_type);

// The same for a folder listed once.
std::vector<std::filesystem::path> list_matching(const std::filesystem::path& folder,
                                                 std::string_view pattern);

std::vector<std::string> cached_files(std::string_view category);

// Copies the named packs of a category into downloads. Returns the names that could not be
// copied (for instance a pack removed from the cache after start-up); the others are copied.
std::vector<std::string> get_pack(std::string_view category, const std::vector<std::string>& names);

void empty_folder(const std::filesystem::path& folder);
void empty_downloads();
std::filesystem::path get_media_path();

} // namespace engine
