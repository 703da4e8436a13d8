/*
 * Answers host, path, registry and proxy questions from two environment variables and small JSON
 * files below one root folder. Each lookup builds its path from system_root, checks that a regular
 * file is there, reads it within the settings size limit and parses it. A read that throws
 * FileError is traced and becomes an empty answer, the same as a missing file. Nothing is cached:
 * the environment and the files are read again on each call, so a change between two calls shows
 * in the second.
 */
#include "platform/emulation.h"

#include "common/ascii_case.h"
#include "common/input_limits.h"
#include "common/path_text.h"
#include "common/trace.h"
#include "platform/file_io.h"

#include <cstdlib>

namespace fs = std::filesystem;

namespace platform::emulation {

namespace {

// A variable set to empty text counts as unset, so system_root falls back to "/" for it too.
std::optional<std::string> variable(const char* name)
{
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0')
        return std::nullopt;
    return std::string(value);
}

// The host of "https://host:port/...", an IPv6 address with its brackets.
std::string_view host_of_url(std::string_view url)
{
    const std::size_t scheme_end = url.find("://");
    std::string_view rest = scheme_end == std::string_view::npos ? url : url.substr(scheme_end + 3);
    rest = rest.substr(0, rest.find('/'));
    // Brackets go first because an IPv6 address holds colons itself: "[::1]:443" gives "[::1]",
    // where the cut at the first colon would leave "[".
    if (rest.starts_with('['))
        return rest.substr(0, rest.find(']') + 1);
    return rest.substr(0, rest.find(':'));
}

// "*" stands for any run of characters, letter case aside.
bool wildcard_match(std::string_view pattern, std::string_view text)
{
    // star is the place of the latest "*" in the pattern, resume the place in the text where its
    // run ends for now. On a mismatch the run grows by one character and matching restarts behind
    // the star: "*.example.com" against "a.example.com" fails at "a", moves resume to 1 and then
    // matches to the end.
    std::size_t p = 0, t = 0, star = std::string_view::npos, resume = 0;
    while (t < text.size()) {
        // Tested before the plain comparison, or a "*" in the text would use up the pattern's star
        // as an ordinary letter.
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            resume = t;
        } else if (p < pattern.size() && lower_ascii(pattern[p]) == lower_ascii(text[t])) {
            ++p;
            ++t;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            t = ++resume;
        } else {
            return false;
        }
    }
    // Stars left over match nothing, so "local*" matches "local"; other leftover pattern text
    // means no match.
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

std::optional<SystemProxy> proxy_of_setting(std::string_view setting)
{
    // A setting without a known prefix is taken as an HTTP proxy.
    SystemProxy proxy{SystemProxy::Kind::http, {}, 0};
    if (setting.starts_with("http://")) {
        setting.remove_prefix(7);
    } else if (setting.starts_with("socks5://")) {
        setting.remove_prefix(9);
        proxy.kind = SystemProxy::Kind::socks5;
    }
    // The last colon splits off the port, so an IPv6 host keeps its own: "[::1]:8080" gives
    // "[::1]" and 8080.
    const std::size_t colon = setting.rfind(':');
    if (colon == std::string_view::npos || colon == 0 || setting.substr(colon + 1).empty())
        return std::nullopt;
    const std::string port(setting.substr(colon + 1));
    // At most five characters, all digits, so std::stoi below neither throws nor overflows.
    // "proxy:8080/" is refused for its slash.
    if (port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    proxy.host = std::string(setting.substr(0, colon));
    proxy.port = std::stoi(port);
    return proxy;
}

} // namespace

bool bypass_entry_names(std::string_view entry, std::string_view host)
{
    // A bracketed IPv6 address has no dot either, but is not a local name.
    if (entry == "<local>")
        return host.find('.') == std::string_view::npos && !host.starts_with('[');
    return wildcard_match(entry, host);
}

std::vector<SystemProxy> system_proxy_stand_in(std::string_view url)
{
    const fs::path file = system_root() / "network" / "proxy-settings.json";
    std::error_code error;
    if (!fs::is_regular_file(file, error))
        return {};
    Json settings;
    try {
        settings = parse_json_or_discarded(read_file_bytes(file, input_limits::max_settings_file_bytes));
    } catch (const FileError& failure) {
        trace(failure.what());
        return {};
    }
    // Text that is not JSON ends here too, since a discarded value is not an object.
    if (!settings.is_object() || !settings.contains("proxy") || !settings["proxy"].is_string()) {
        trace("Proxy settings stand-in without a \"proxy\" text: " + path_to_utf8(file));
        return {};
    }
    const std::string_view host = host_of_url(url);
    // Looked at before the proxy text is parsed: a bypassed host goes direct even if that text is
    // malformed. Entries that are not strings are skipped.
    if (const auto bypass = settings.find("bypass"); bypass != settings.end() && bypass->is_array())
        for (const Json& entry : *bypass)
            if (entry.is_string() && bypass_entry_names(entry.get<std::string>(), host))
                return {{SystemProxy::Kind::direct, {}, 0}};
    const std::optional<SystemProxy> proxy = proxy_of_setting(settings["proxy"].get<std::string>());
    if (!proxy)
        return {};
    return {*proxy};
}

std::optional<std::string> emulated_host()
{
    const auto host = variable("ZENTHORA_UPLOADER_HOST");
    // An empty optional equals neither text, and letter case counts: "Windows" gives nothing.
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
    // Leading separators must go, because joining an absolute path with "/" drops what stands
    // before it: the root would be lost.
    while (!relative.empty() && (relative.front() == '/' || relative.front() == '\\'))
        relative.remove_prefix(1);
    return system_root() / utf8_to_path(relative);
}

std::optional<RegistryValues> read_registry_stand_in(std::string_view key)
{
    // On the emulated systems a backslash is an ordinary character in file names, so it has to
    // become "/" for the key's parts to be folders.
    std::string relative(key);
    for (char& c : relative) {
        if (c == '\\')
            c = '/';
    }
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
