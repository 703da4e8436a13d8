// What this computer's proxy settings say for a URL. A program started from the Finder, the Dock
// or the Start menu sees no proxy variables, yet the system has its settings (PAC and WPAD
// included): they are asked here, and libcurl is handed the answer.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace platform {

// One way to the URL, in the order the settings give them.
struct SystemProxy {
    enum class Kind { direct, http, socks5 };
    Kind kind = Kind::direct;
    std::string host; // an IPv6 address in brackets
    int port = 0;
    friend bool operator==(const SystemProxy&, const SystemProxy&) = default;
};

// For "https://host:port/": Qt Network's system query on macOS (the network settings, PAC) and
// Windows (WinHTTP: the user's settings, PAC and WPAD); on any other system the emulation's
// stand-in (platform/emulation.h). Empty: the settings say nothing, which is direct.
std::vector<SystemProxy> system_proxies_for(const std::string& url);

// Qt Network's answer, on any system.
std::vector<SystemProxy> qt_system_proxies_for(const std::string& url);

using SystemProxyQuery = std::function<std::vector<SystemProxy>(const std::string& url)>;

} // namespace platform
