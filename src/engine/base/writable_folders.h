// The run's folders checked before a run touches anything: a program unpacked where its user
// cannot write (C:\Program Files, a locked-down share) would otherwise check the account and the
// token first and fail only at its first write.
#pragma once

#include "engine/base/workspace.h"

#include <optional>
#include <string>
#include <string_view>

namespace engine {

// Makes the run's folders (cache, its logs and dashboards, downloads, extracted) as a run would,
// and writes a file into each. Returns the words for the first that fails (which folder, the
// system's reason, and where to put the program instead on os_type), nothing when all can be
// written.
std::optional<std::string> unwritable_folder_problem(const Workspace& folders, std::string_view os_type);

} // namespace engine
