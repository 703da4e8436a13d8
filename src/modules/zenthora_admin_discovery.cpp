// Which host this is, where the Admin application lives, and its store of recent servers.
#include "modules/zenthora_admin.h"

#include "common/input_limits.h"
#include "common/path_text.h"
#include "common/property_list_json.h"
#include "common/trace.h"
#include "platform/file_io.h"
#include "platform/platform.h"

#include <cstdlib>
#include <system_error>

namespace fs = std::filesystem;

namespace zenthora_admin {

namespace {

constexpr const char* macos_admin_path = "/Applications/Zenthora/Zenthora Admin.app/Contents/MacOS/Zenthora Admin";
constexpr const char* windows_admin_path_64 = "C:/Program Files/Zenthora/admin/ZenthoraAdmin.exe";
constexpr const char* windows_admin_path_32 = "C:/Program Files (x86)/Zenthora/ZenthoraAdmin.exe";
constexpr const char* windows_registry_key = "Software\\Zenthora\\Zenthora Admin";

// The error_code overload keeps an unreadable path from throwing: it counts as absent. A folder
// counts as present.
bool something_at(const fs::path& path)
{
    std::error_code error;
    return fs::exists(path, error);
}

// Whatever is not "macos" gets the Windows paths. The 32-bit path is returned unchecked, so when
// neither executable exists it is still the one messages show, and discover_platform finds it
// absent.
fs::path admin_path_for(const std::string& os_type)
{
    if (os_type == "macos")
        return platform::host_path(macos_admin_path);
    const fs::path preferred = platform::host_path(windows_admin_path_64);
    return something_at(preferred) ? preferred : platform::host_path(windows_admin_path_32);
}

std::vector<Json> macos_recent_servers()
{
    const char* user = std::getenv("USER");
    // Without a name the path below would read "/Users//Library/...", so an unset and an empty
    // USER both end here.
    if (user == nullptr || *user == '\0') {
        trace("USER is not set; no recent servers");
        return {};
    }
    const fs::path preferences = platform::host_path(
        std::string("/Users/") + user + "/Library/Preferences/com.zenthora.Zenthora Admin.plist");
    std::error_code error;
    // A missing store ends silently, while an unreadable or malformed one is traced below.
    if (!fs::is_regular_file(preferences, error))
        return {};
    trace(path_to_utf8(preferences));

    std::optional<Json> root;
    try {
        root = property_list_to_json(read_file_bytes(preferences, input_limits::max_settings_file_bytes));
    } catch (const FileError& failure) {
        trace(failure.what());
        return {};
    }
    // The empty optional must be tested first, since is_object() on it would be undefined. Both
    // cases end as an empty list.
    if (!root || !root->is_object()) {
        trace("Not a property list dictionary: " + path_to_utf8(preferences));
        return {};
    }
    const auto servers = root->find("recent servers");
    if (servers == root->end() || !servers->is_array())
        return {};
    // The entries are copied out as they stand, without a check that each one is an object or
    // holds rsAddr, rsName and rsPort.
    return std::vector<Json>(servers->begin(), servers->end());
}

std::vector<Json> windows_recent_servers()
{
    const auto values = platform::read_user_registry_values(windows_registry_key);
    if (!values)
        return {};
    const auto address = values->find("lastServerAddr");
    const auto name = values->find("lastAdminName");
    const auto port = values->find("lastServerPort");
    // All three values or no record: a caller gets no half-filled server from here.
    if (address == values->end() || name == values->end() || port == values->end())
        return {};
    // The registry holds one server at most, recast under the record names user_server_list
    // promises, so lastAdminName becomes rsName.
    Json record = Json::object();
    record["rsAddr"] = address->second;
    record["rsName"] = name->second;
    record["rsPort"] = port->second;
    return {record};
}

} // namespace

// Has to run before current_os, admin_found and user_server_list, which rely on what it stores.
// The look for the executable happens once here, so an installation made later goes unnoticed
// until this runs again.
void discover_platform()
{
    const std::optional<std::string> host = platform::host_platform();
    if (!host) {
        trace(platform::system_identifier());
        // Leaves before the state is touched, so os_type only ever receives a host that was
        // recognised.
        std::exit(0);
    }
    State& current = state();
    current.os_type = *host;
    const fs::path admin_path = admin_path_for(current.os_type);
    current.zt_admin_path = path_to_utf8(admin_path);
    current.admin_installed = something_at(admin_path);
}

std::string current_os()
{
    return state().os_type;
}

std::pair<bool, std::string> admin_found()
{
    return {state().admin_installed, state().zt_admin_path};
}

std::vector<Json> user_server_list()
{
    if (current_os() == "macos")
        return macos_recent_servers();
    if (current_os() == "windows")
        return windows_recent_servers();
    // Also the answer before discover_platform has run, while os_type is still empty.
    return {};
}

} // namespace zenthora_admin
