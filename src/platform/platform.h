// What the rest of the program needs from the operating system. One source file per system
// implements it; on a system other than macOS and Windows the emulation of emulation.cpp lets
// the whole program run as on either host (ZENTHORA_UPLOADER_HOST, ZENTHORA_UPLOADER_SYSROOT).
#pragma once

#include "common/json.h"

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// Orders registry value names as Windows tells them apart: whatever their case.
struct RegistryNameLess {
    using is_transparent = void;
    bool operator()(std::string_view left, std::string_view right) const;
};

// Registry value name (UTF-8) to data (text or number, as stored).
using RegistryValues = std::map<std::string, Json, RegistryNameLess>;

// "macos" or "windows"; nothing on any other system unless it emulates one of them.
std::optional<std::string> host_platform();

// The system's own platform identifier, printed when the program refuses to run ("linux").
std::string system_identifier();

// Where a fixed absolute path of the host really is: the path itself on macOS and Windows,
// the same path under the emulated system root elsewhere.
std::filesystem::path host_path(std::string_view fixed_absolute_path);

// The running executable, symbolic links resolved.
std::filesystem::path executable_path();

bool stdin_is_terminal();

// Called once at the start, before anything is written: standard output and standard error that
// are a Windows console show the program's UTF-8 text with every letter, whatever the console's
// code page ("Jürgen", not "JÃ¼rgen"); redirected, they stay UTF-8 bytes. Nothing
// to do on the other systems, whose terminals take UTF-8.
void use_utf8_console();

// A console program started from Explorer gets a console of its own, which closes the moment the
// program ends: its last lines vanish unread. When this program is the only one in its console
// and standard input is that console, this says "Press Enter to close this window." and waits
// for a line; from a command prompt or a script (which share the console), or with standard
// input redirected, it returns at once. Nothing to do on the other systems, whose terminals stay.
void keep_own_console_open();

// One line from standard input without its line break; echo is switched off only while
// standard input is a terminal. Returns nothing at the end of input.
std::optional<std::string> read_console_line(bool echo);

// The values of a key under the current user's registry hive, 64-bit view, found by name in any
// case. Nothing when the key does not exist or cannot be opened.
std::optional<RegistryValues> read_user_registry_values(std::string_view key);

} // namespace platform
