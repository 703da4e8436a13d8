// Systems other than macOS and Windows: the program runs only as an emulated host.
#include "platform/platform.h"

#include "platform/emulation.h"
#include "platform/system_proxy.h"

#include <QString>
#include <QSysInfo>

namespace platform {

std::optional<std::string> host_platform()
{
    return emulation::emulated_host();
}

std::string system_identifier()
{
    // The kernel's name in lower case: "linux", "freebsd", ...
    return QSysInfo::kernelType().toStdString();
}

std::filesystem::path host_path(std::string_view fixed_absolute_path)
{
    return emulation::under_system_root(fixed_absolute_path);
}

std::optional<RegistryValues> read_user_registry_values(std::string_view key)
{
    if (emulation::emulated_host() != "windows")
        return std::nullopt;
    return emulation::read_registry_stand_in(key);
}

// This system's own settings are no host's: only the emulation's stand-in is asked.
std::vector<SystemProxy> system_proxies_for(const std::string& url)
{
    if (!emulation::emulated_host())
        return {};
    return emulation::system_proxy_stand_in(url);
}

} // namespace platform
