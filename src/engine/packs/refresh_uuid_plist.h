// Gives a configuration profile a fresh PayloadUUID and rewrites it as an XML property list.
#pragma once

#include "engine/base/file_problem.h"

#include <filesystem>
#include <optional>
#include <string>

namespace engine {

// Returns the new PayloadUUID, by which the server's payload list shows the uploaded profile.
std::string refresh_uuid_plist(const std::filesystem::path& profile);

// What keeps a file from being refreshed, or nothing.
std::optional<FileProblem> check_profile(const std::filesystem::path& profile);

// What the refresh reads of a profile: the UUID and the two identifiers it replaces it in.
struct ProfileIdentity {
    std::string uuid;
    std::string identifier;               // top level
    std::string first_payload_identifier; // of the first PayloadContent element
};

// Nothing for a profile that check_profile refuses.
std::optional<ProfileIdentity> profile_identity(const std::filesystem::path& profile);

} // namespace engine
