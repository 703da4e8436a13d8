// macOS: the host itself; fixed paths are used as written and there is no registry.
#include "platform/platform.h"
#include "platform/system_proxy.h"

#include "common/path_text.h"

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
    return utf8_to_path(fixed_absolute_path);
}

std::optional<RegistryValues> read_user_registry_values(std::string_view)
{
    return std::nullopt;
}

std::vector<SystemProxy> system_proxies_for(const std::string& url)
{
    return qt_system_proxies_for(url);
}

} // namespace platform
