// Ending the waited child on macOS and the other POSIX systems: it leads a process group of its
// own, so what the Admin tool started ends with it.
#include "platform/child_guard.h"

#include <cerrno>
#include <csignal>
#include <ctime>

#include <sys/wait.h>
#include <unistd.h>

namespace platform {

namespace {

constexpr int ending_signals[] = {SIGTERM, SIGINT, SIGHUP};

// The tool is given this long to end on SIGTERM before it is killed.
constexpr int grace_steps = 50;
constexpr long grace_step_nanoseconds = 20'000'000;

bool group_gone(pid_t child)
{
    // Reaped here if it is a zombie: the program is ending, nobody else will wait for it.
    const pid_t reaped = ::waitpid(child, nullptr, WNOHANG);
    return reaped == child || (reaped < 0 && errno == ECHILD && ::kill(-child, 0) != 0);
}

void end_program_on(int signal_number)
{
    const int kept_errno = errno;
    end_waited_children();
    errno = kept_errno;
    // The handler was reset to the default one on entry: raised again once this returns, the
    // signal ends the program as it would have, with the status a shell expects.
    ::raise(signal_number);
}

} // namespace

void end_waited_children()
{
    const pid_t child = static_cast<pid_t>(waited_child());
    if (child <= 0)
        return;
    ::kill(-child, SIGTERM);
    ::kill(child, SIGTERM);
    for (int step = 0; step < grace_steps && !group_gone(child); ++step) {
        const timespec pause{0, grace_step_nanoseconds};
        ::nanosleep(&pause, nullptr);
    }
    ::kill(-child, SIGKILL);
    ::kill(child, SIGKILL);
}

void end_waited_children_on_termination_signals()
{
    struct sigaction action {};
    action.sa_handler = end_program_on;
    action.sa_flags = SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    for (const int signal_number : ending_signals)
        sigaddset(&action.sa_mask, signal_number);
    for (const int signal_number : ending_signals)
        ::sigaction(signal_number, &action, nullptr);
}

} // namespace platform
