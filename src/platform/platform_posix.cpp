// Executable path and console input on macOS and the other POSIX systems.
#include "platform/platform.h"

#include <csignal>
#include <iostream>
#include <iterator>
#include <system_error>

#include <signal.h>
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
    return fs::path(buffer.data());
#else
    return fs::path("/proc/self/exe");
#endif
}

// The terminal settings to put back when a signal ends the program while echo is off: a
// destructor does not run then, and the user's shell would be left without echo.
termios settings_to_restore{};
volatile std::sig_atomic_t restore_on_signal = 0;

constexpr int ending_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
struct sigaction previous_actions[std::size(ending_signals)]{};

void restore_terminal_and_end(int signal_number)
{
    if (restore_on_signal)
        tcsetattr(STDIN_FILENO, TCSANOW, &settings_to_restore);
    // Ends the program the way the signal would have without us.
    struct sigaction default_action{};
    default_action.sa_handler = SIG_DFL;
    sigemptyset(&default_action.sa_mask);
    sigaction(signal_number, &default_action, nullptr);
    raise(signal_number);
}

// Switches terminal echo off for its lifetime, and puts the line break the user typed (but did
// not see) back on the screen afterwards. An interrupt while echo is off switches it back on.
class EchoOff {
public:
    EchoOff() : active_(tcgetattr(STDIN_FILENO, &saved_) == 0)
    {
        if (!active_)
            return;
        watching_signals_ = true;
        settings_to_restore = saved_;
        restore_on_signal = 1;
        struct sigaction action{};
        action.sa_handler = restore_terminal_and_end;
        sigemptyset(&action.sa_mask);
        for (std::size_t i = 0; i < std::size(ending_signals); ++i)
            sigaction(ending_signals[i], &action, &previous_actions[i]);
        termios silent = saved_;
        silent.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        active_ = tcsetattr(STDIN_FILENO, TCSAFLUSH, &silent) == 0;
    }
    ~EchoOff()
    {
        if (active_) {
            tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved_);
            std::cout << '\n' << std::flush;
        }
        if (!watching_signals_)
            return;
        restore_on_signal = 0;
        for (std::size_t i = 0; i < std::size(ending_signals); ++i)
            sigaction(ending_signals[i], &previous_actions[i], nullptr);
    }
    EchoOff(const EchoOff&) = delete;
    EchoOff& operator=(const EchoOff&) = delete;

private:
    termios saved_{};
    bool active_;
    bool watching_signals_ = false;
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

void use_utf8_console() {}

void keep_own_console_open() {}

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
