/*
 * Builds an emulated host from environment variables and a folder tree. Fixed paths and registry
 * keys are both mapped below system_root(), which reads its variable again at each call, so a
 * change applies from the next lookup on. A registry file that is absent, unreadable or malformed
 * gives nothing, and the last two leave a trace.
 */
#include "platform/emulation.h"

#include "common/input_limits.h"
#include "common/path_text.h"
#include "common/trace.h"
#include "platform/file_io.h"

#include <cstdlib>

namespace fs = std::filesystem;

namespace platform::emulation {

namespace {

// An empty variable counts as unset. The value is copied because a later change to the environment
// may invalidate getenv's pointer.
std::optional<std::string> variable(const char* name)
{
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0')
        return std::nullopt;
    return std::string(value);
}

} // namespace

std::optional<std::string> emulated_host()
{
    const auto host = variable("ZENTHORA_UPLOADER_HOST");
    if (host == "macos" || host == "windows")
        return host;
    return std::nullopt;
}

fs::path system_root()
{
    return fs::path(variable("ZENTHORA_UPLOADER_SYSROOT").value_or("/"));
}

fs::path under_system_root(std::string_view fixed_absolute_path)
{
    std::string_view relative = fixed_absolute_path;
    // Joining a path that starts with "/" would discard the root on the left, so "/Applications/X"
    // is first cut to "Applications/X".
    while (!relative.empty() && (relative.front() == '/' || relative.front() == '\\'))
        relative.remove_prefix(1);
    return system_root() / utf8_to_path(relative);
}

std::optional<RegistryValues> read_registry_stand_in(std::string_view key)
{
    std::string relative(key);
    for (char& c : relative) {
        if (c == '\\')
            c = '/';
    }
    // The suffix is added to the text, not joined as a path step: "Software\A" ends as
    // "Software/A.json".
    const fs::path file = system_root() / "registry" / "HKCU" / utf8_to_path(relative + ".json");
    std::error_code error;
    if (!fs::is_regular_file(file, error))
        return std::nullopt;

    Json values;
    try {
        values = parse_json_or_discarded(read_file_bytes(file, input_limits::max_settings_file_bytes));
    } catch (const FileError& failure) {
        trace(failure.what());
        return std::nullopt;
    }
    // A discarded value is no object either, so this test comes first only to give the more exact
    // message.
    if (values.is_discarded()) {
        trace("Registry stand-in is not JSON: " + path_to_utf8(file));
        return std::nullopt;
    }
    if (!values.is_object()) {
        trace("Registry stand-in is not a JSON object: " + path_to_utf8(file));
        return std::nullopt;
    }
    RegistryValues result;
    for (const auto& [name, data] : values.items())
        result.emplace(name, data);
    return result;
}

} // namespace platform::emulation
