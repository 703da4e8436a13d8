// Starting programs on macOS and the other POSIX systems with posix_spawn: unlike fork, it does
// not copy the calling process (its memory map, its threads' state) before the exec, which made
// each start of the Admin tool cost the engine more than the tool's own work.
#include "platform/process.h"

#include "platform/child_guard.h"
#include "platform/wait_ticks.h"

#include <QStringDecoder>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#ifdef __APPLE__
#include <crt_externs.h>
#endif

#ifndef __APPLE__
extern char** environ;
#endif

namespace platform {

namespace {

char** inherited_environment()
{
#ifdef __APPLE__
    return *_NSGetEnviron();
#else
    return environ;
#endif
}

class FileActions {
public:
    FileActions() { ok_ = posix_spawn_file_actions_init(&actions_) == 0; }
    ~FileActions()
    {
        if (ok_)
            posix_spawn_file_actions_destroy(&actions_);
    }
    FileActions(const FileActions&) = delete;
    FileActions& operator=(const FileActions&) = delete;

    bool ok() const { return ok_; }
    const posix_spawn_file_actions_t* get() const { return &actions_; }

    void null_device_as(int descriptor, int flags)
    {
        keep(posix_spawn_file_actions_addopen(&actions_, descriptor, "/dev/null", flags, 0));
    }
    void duplicate_as(int source, int descriptor) { keep(posix_spawn_file_actions_adddup2(&actions_, source, descriptor)); }

    // The child gets standard input, output and error only: no socket or file of this process.
    void close_the_rest()
    {
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
        keep(posix_spawn_file_actions_addclosefrom_np(&actions_, 3));
#endif
    }

private:
    void keep(int error) { ok_ = ok_ && error == 0; }

    posix_spawn_file_actions_t actions_{};
    bool ok_ = false;
};

// Whether the child leads a process group of its own, which the program ends with it.
enum class Group { own, inherited };

class Attributes {
public:
    explicit Attributes(Group group)
    {
        ok_ = posix_spawnattr_init(&attributes_) == 0;
        short flags = 0;
#ifdef __APPLE__
        // macOS closes every descriptor the file actions do not name.
        flags |= POSIX_SPAWN_CLOEXEC_DEFAULT;
#endif
        if (group == Group::own) {
            flags |= POSIX_SPAWN_SETPGROUP;
            ok_ = ok_ && posix_spawnattr_setpgroup(&attributes_, 0) == 0;
        }
        ok_ = ok_ && posix_spawnattr_setflags(&attributes_, flags) == 0;
    }
    ~Attributes()
    {
        if (ok_)
            posix_spawnattr_destroy(&attributes_);
    }
    Attributes(const Attributes&) = delete;
    Attributes& operator=(const Attributes&) = delete;

    bool ok() const { return ok_; }
    const posix_spawnattr_t* get() const { return &attributes_; }

private:
    posix_spawnattr_t attributes_{};
    bool ok_ = false;
};

class Descriptor {
public:
    explicit Descriptor(int descriptor = -1) : descriptor_(descriptor) {}
    ~Descriptor() { reset(); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    int get() const { return descriptor_; }
    void reset()
    {
        if (descriptor_ >= 0)
            ::close(descriptor_);
        descriptor_ = -1;
    }

private:
    int descriptor_;
};

std::vector<char*> argument_vector(const std::vector<std::string>& argv)
{
    std::vector<char*> pointers;
    pointers.reserve(argv.size() + 1);
    for (const std::string& argument : argv)
        pointers.push_back(const_cast<char*>(argument.c_str()));
    pointers.push_back(nullptr);
    return pointers;
}

// 0 when started, otherwise the error that stopped it.
int spawn(const std::vector<std::string>& argv, const FileActions& actions, Group group, pid_t& child)
{
    Attributes attributes(group);
    if (!actions.ok() || !attributes.ok())
        return EINVAL;
    const std::vector<char*> arguments = argument_vector(argv);
    return posix_spawn(&child, argv.front().c_str(), actions.get(), attributes.get(), arguments.data(),
                       inherited_environment());
}

// The longest a ticking wait blocks at a time.
constexpr std::chrono::milliseconds longest_block{std::chrono::hours(1)};

// Blocks until the descriptor can be read, or the next tick is due (then ticks).
bool readable(int descriptor, TickSchedule& schedule)
{
    if (!schedule.active())
        return true;
    pollfd watched{descriptor, POLLIN, 0};
    const int ready = ::poll(&watched, 1, static_cast<int>(schedule.until_next(longest_block).count()));
    const bool interrupted = ready < 0 && errno == EINTR;
    schedule.tick_if_due();
    // Any other failure is left to the read to meet.
    return ready != 0 && !interrupted;
}

// The tool's output is UTF-8 on these systems; bytes that are not become U+FFFD, so the
// engine's text stays valid UTF-8.
void read_until_closed(int descriptor, const ChildOutputSink& sink, TickSchedule& schedule)
{
    QStringDecoder decode(QStringDecoder::Utf8);
    char buffer[65536];
    for (;;) {
        if (!readable(descriptor, schedule))
            continue;
        const ssize_t count = ::read(descriptor, buffer, sizeof buffer);
        if (count > 0) {
            const QString text = decode(QByteArrayView(buffer, static_cast<qsizetype>(count)));
            if (sink && !text.isEmpty())
                sink(text.toStdString());
        } else if (count == 0 || errno != EINTR) {
            break;
        }
    }
    // A character cut off by the end of the output.
    const QString rest = decode(QByteArrayView());
    if (sink && !rest.isEmpty())
        sink(rest.toStdString());
}

// The names of the signals that end a program, which differ in number between systems.
std::string signal_words(int signal)
{
    struct Named {
        int signal;
        const char* name;
    };
    static constexpr Named names[] = {
        {SIGSEGV, "SIGSEGV"}, {SIGBUS, "SIGBUS"},   {SIGABRT, "SIGABRT"}, {SIGILL, "SIGILL"},
        {SIGFPE, "SIGFPE"},   {SIGKILL, "SIGKILL"}, {SIGTERM, "SIGTERM"}, {SIGINT, "SIGINT"},
        {SIGHUP, "SIGHUP"},   {SIGQUIT, "SIGQUIT"}, {SIGPIPE, "SIGPIPE"}, {SIGTRAP, "SIGTRAP"},
    };
    std::string words = "signal " + std::to_string(signal);
    for (const Named& named : names)
        if (named.signal == signal)
            words += " (" + std::string(named.name) + ")";
    return words;
}

struct Ending {
    int exit_code = -1;
    std::string abnormal_end;
};

Ending ending_of(int status)
{
    if (WIFEXITED(status))
        return {WEXITSTATUS(status), {}};
    if (WIFSIGNALED(status))
        return {-1, signal_words(WTERMSIG(status))};
    return {-1, "an end the system did not report"};
}

Ending wait_for_exit(pid_t child)
{
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR)
            return {-1, "an end the system did not report"};
    }
    return ending_of(status);
}

// POSIX has no wait for a child with a time limit: it is looked at in pauses that grow from a
// millisecond, so that a child ending at once is not waited for longer than that.
Ending wait_for_exit(pid_t child, TickSchedule& schedule)
{
    if (!schedule.active())
        return wait_for_exit(child);
    std::chrono::milliseconds pause{1};
    for (;;) {
        int status = 0;
        const pid_t ended = ::waitpid(child, &status, WNOHANG);
        if (ended == child)
            return ending_of(status);
        if (ended < 0 && errno != EINTR)
            return {-1, "an end the system did not report"};
        std::this_thread::sleep_for(schedule.until_next(pause));
        schedule.tick_if_due();
        pause = std::min(pause * 2, std::chrono::milliseconds(50));
    }
}

} // namespace

ChildOutcome run_child_and_wait(const std::vector<std::string>& argv, ChildOutput output,
                                const ChildOutputSink& sink, const WaitTicks& ticks)
{
    ChildOutcome outcome;
    if (argv.empty())
        return outcome;
    const bool capture_output = output != ChildOutput::discarded;
    // Both ends close on exec, so no other child started meanwhile inherits them; the dup2 of
    // the file actions gives this child its own copy of the write end without that flag.
    int ends[2] = {-1, -1};
    if (capture_output && ::pipe(ends) != 0)
        return outcome;
    Descriptor read_end(ends[0]);
    Descriptor write_end(ends[1]);
    if (capture_output &&
        (::fcntl(read_end.get(), F_SETFD, FD_CLOEXEC) != 0 || ::fcntl(write_end.get(), F_SETFD, FD_CLOEXEC) != 0))
        return outcome;

    FileActions actions;
    actions.null_device_as(STDIN_FILENO, O_RDONLY);
    if (capture_output)
        actions.duplicate_as(write_end.get(), STDOUT_FILENO);
    else
        actions.null_device_as(STDOUT_FILENO, O_WRONLY);
    if (output == ChildOutput::read_with_errors)
        actions.duplicate_as(write_end.get(), STDERR_FILENO);
    actions.close_the_rest();

    pid_t child = 0;
    if (const int error = spawn(argv, actions, Group::own, child); error != 0) {
        outcome.start_problem = std::strerror(error);
        return outcome;
    }
    outcome.started = true;
    note_waited_child(child);
    TickSchedule schedule(ticks);
    // Only the child may hold the write end now, or the read below would never see its end.
    write_end.reset();
    if (capture_output)
        read_until_closed(read_end.get(), sink, schedule);
    Ending ending = wait_for_exit(child, schedule);
    outcome.exit_code = ending.exit_code;
    outcome.abnormal_end = std::move(ending.abnormal_end);
    note_waited_child(0);
    return outcome;
}

bool start_child_detached(const std::vector<std::string>& argv)
{
    if (argv.empty())
        return false;
    FileActions actions;
    actions.null_device_as(STDIN_FILENO, O_RDONLY);
    actions.null_device_as(STDOUT_FILENO, O_WRONLY);
    actions.close_the_rest();
    pid_t child = 0;
    if (spawn(argv, actions, Group::inherited, child) != 0)
        return false;
    // posix_spawn has no double fork: a thread of this process reaps the child when it ends,
    // and if this process ends first, the child is handed to the system, which reaps it.
    std::thread([child] { wait_for_exit(child); }).detach();
    return true;
}

} // namespace platform
