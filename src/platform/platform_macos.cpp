// macOS: the host itself; fixed paths are used as written and there is no registry.
#include "platform/platform.h"

namespace platform {

std::optional<std::string> host_platform()
{
    return std::string("macos");
}

std::string system_identifier()
{
    return "darwin";
}

std::filesystem::path host_path(std::string_view fixed_absolute_path)
{
    return std::filesystem::path(fixed_absolute_path);
}

std::optional<std::map<std::string, Json>> read_user_registry_values(std::string_view)
{
    return std::nullopt;
}

} // namespace platform
