// Extraction of a collection pack, and the collection folder its first member names.
#pragma once

#include "platform/file_io.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace engine {

// A pack that cannot be extracted. what() names the pack; problem() is the same sentence
// without the pack's name ("is not a ZIP archive (Not a zip archive)"). A pack can have several
// problems at once (members that clash); problems() holds them all, problem() the first.
class ArchiveError : public FileError {
public:
    ArchiveError(const std::string& pack_name, const std::string& problem)
        : ArchiveError(pack_name, std::vector<std::string>{problem})
    {
    }
    ArchiveError(const std::string& pack_name, std::vector<std::string> problems)
        : FileError(pack_name + " " + problems.front()), problems_(std::move(problems))
    {
    }
    const std::string& problem() const { return problems_.front(); }
    const std::vector<std::string>& problems() const { return problems_; }

private:
    std::vector<std::string> problems_;
};

// Extracts a pack into extracted; returns the first member's stored name.
std::string unzip_file(const std::filesystem::path& pack);
// The same into any folder, with the path rules of the given host. Throws ArchiveError, before
// anything is written when members would land on the same file or the pack declares more
// unpacked bytes than the destination's disk has free.
std::string unzip_file(const std::filesystem::path& pack, const std::filesystem::path& destination,
                       std::string_view os_type);
// The same with the destination's free space given, as a test gives it.
std::string unzip_file(const std::filesystem::path& pack, const std::filesystem::path& destination,
                       std::string_view os_type, std::uintmax_t free_bytes);

// Whether extraction leaves the member out: the resource forks macOS's archiver adds under
// "__MACOSX/" (exact case).
bool is_macos_metadata(std::string_view member_name);

// A member of a pack as its archive lists it: the name as a run decodes it and the size it
// declares for its data.
struct PackMember {
    std::string name;
    std::uint64_t size = 0;
};

// The members in stored order, read as extraction reads them; nothing is written. Throws
// ArchiveError for a pack that is not a readable archive or has no members.
std::vector<PackMember> pack_members(const std::filesystem::path& pack);

// The collection folder for a pack's first member: its first step after the path cleaning of
// extraction, so that no name can lead outside extracted. Empty when the name has no step left.
std::string collection_folder_name(const std::string& first_member);
std::string collection_folder_name(const std::string& first_member, std::string_view os_type);

} // namespace engine
