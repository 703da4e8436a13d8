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

} // namespace engine
