// Executable path and console input on macOS and the other POSIX systems.
#include "platform/platform.h"

#include <iostream>
#include <system_error>

#include <termios.h>
#include <unistd.h>

#ifdef __APPLE__
#include <mach-o/dyld.h>
#endif

namespace fs = std::filesystem;

namespace platform {

namespace {

fs::path unresolved_executable_path()
{
#ifdef __APPLE__
    uint32_t size = 0;
    _NSGetExecutablePath(nullptr, &size);
    std::string buffer(size, '\0');
    if (_NSGetExecutablePath(buffer.data(), &size) != 0)
        return {};
    return fs::path(buffer.c_str());
#else
    return fs::path("/proc/self/exe");
#endif
}

// Switches terminal echo off for its lifetime, and puts the line break the user typed (but did
// not see) back on the screen afterwards.
class EchoOff {
public:
    EchoOff() : active_(tcgetattr(STDIN_FILENO, &saved_) == 0)
    {
        if (!active_)
            return;
        termios silent = saved_;
        silent.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        active_ = tcsetattr(STDIN_FILENO, TCSAFLUSH, &silent) == 0;
    }
    ~EchoOff()
    {
        if (!active_)
            return;
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved_);
        std::cout << '\n' << std::flush;
    }
    EchoOff(const EchoOff&) = delete;
    EchoOff& operator=(const EchoOff&) = delete;

private:
    termios saved_{};
    bool active_;
};

} // namespace

fs::path executable_path()
{
    const fs::path path = unresolved_executable_path();
    std::error_code error;
    const fs::path resolved = fs::canonical(path, error);
    return error ? path : resolved;
}

bool stdin_is_terminal()
{
    return isatty(STDIN_FILENO) == 1;
}

std::optional<std::string> read_console_line(bool echo)
{
    std::cout << std::flush;
    std::optional<EchoOff> echo_off;
    if (!echo && stdin_is_terminal())
        echo_off.emplace();
    std::string line;
    if (!std::getline(std::cin, line))
        return std::nullopt;
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return line;
}

} // namespace platform
