// The stand-in for macOS and Windows on any other system, for developers and tests: the host
// to behave as (ZENTHORA_UPLOADER_HOST), the folder that plays the host's root
// (ZENTHORA_UPLOADER_SYSROOT) and the JSON file that plays the current user's registry key.
// Only the implementation for systems other than macOS and Windows calls into it.
#pragma once

#include "platform/platform.h"
#include "platform/system_proxy.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace platform::emulation {

// "macos" or "windows" as named by ZENTHORA_UPLOADER_HOST; nothing when it is unset or names
// anything else.
std::optional<std::string> emulated_host();

// ZENTHORA_UPLOADER_SYSROOT, or "/" when it is unset.
std::filesystem::path system_root();

// "/Applications/X" becomes SYSROOT/Applications/X, "C:/Program Files/X" SYSROOT/C:/Program Files/X.
std::filesystem::path under_system_root(std::string_view fixed_absolute_path);

// The registry key "Software\A\B" of the current user as the JSON object in
// SYSROOT/registry/HKCU/Software/A/B.json; a missing file is a missing key, and a file that is
// not a JSON object is a key that cannot be opened.
std::optional<RegistryValues> read_registry_stand_in(std::string_view key);

// The system's proxy settings as the JSON file SYSROOT/network/proxy-settings.json, an object
// {"proxy": "host:port", "bypass": ["localhost", "*.example.com", "<local>"]}, read as Windows
// reads its manual settings: "proxy" may begin with "http://" or "socks5://"; a bypass entry
// names a host in any letter case, "*" standing for any characters, and "<local>" names every
// host without a dot. No file, or no "proxy": the settings say nothing.
std::vector<SystemProxy> system_proxy_stand_in(std::string_view url);

// Whether a bypass entry of that form names the host.
bool bypass_entry_names(std::string_view entry, std::string_view host);

} // namespace platform::emulation
