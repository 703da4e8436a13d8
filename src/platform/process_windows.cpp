// Starting programs on Windows with CreateProcessW: the arguments quoted for the child's
// command-line parser, the program named explicitly (no search), and only the three standard
// handles inherited.
#include "platform/process.h"

#include "platform/child_guard.h"
#include "platform/wait_ticks.h"

#include <QString>
#include <QStringDecoder>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <future>
#include <string>
#include <utility>
#include <vector>

#include <windows.h>

namespace platform {

namespace {

class Handle {
public:
    explicit Handle(HANDLE handle = nullptr) : handle_(handle == INVALID_HANDLE_VALUE ? nullptr : handle) {}
    ~Handle() { reset(); }
    Handle(Handle&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    Handle& operator=(Handle&&) = delete;

    HANDLE get() const { return handle_; }
    HANDLE* receive()
    {
        reset();
        return &handle_;
    }
    void reset()
    {
        if (handle_)
            ::CloseHandle(handle_);
        handle_ = nullptr;
    }

private:
    HANDLE handle_;
};

std::wstring wide(const std::u16string& text)
{
    return std::wstring(text.begin(), text.end());
}

std::wstring wide_from_utf8(const std::string& text)
{
    return wide(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).toStdU16String());
}

Handle inheritable_null_device(DWORD access)
{
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    return Handle(::CreateFileW(L"NUL", access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
}

// The console's standard error as an inheritable handle of our own; none for a program
// without a console.
Handle inheritable_standard_error()
{
    const HANDLE error = ::GetStdHandle(STD_ERROR_HANDLE);
    Handle copy;
    if (error && error != INVALID_HANDLE_VALUE)
        ::DuplicateHandle(::GetCurrentProcess(), error, ::GetCurrentProcess(), copy.receive(), 0, TRUE,
                          DUPLICATE_SAME_ACCESS);
    return copy;
}

struct StandardHandles {
    HANDLE input = nullptr;
    HANDLE output = nullptr;
    HANDLE error = nullptr;
};

// Whether the child runs in the job that ends with the program.
enum class Job { ends_with_program, none };

// Starts argv with exactly these handles inherited; returns the process handle.
Handle create_process(const std::vector<std::string>& argv, const StandardHandles& handles, Job job)
{
    std::vector<std::string> arguments = argv;
    std::replace(arguments.front().begin(), arguments.front().end(), '/', '\\');
    const std::wstring program = wide_from_utf8(arguments.front());
    std::wstring command_line = wide(windows_command_line(arguments)); // CreateProcessW may write to it

    std::vector<HANDLE> inherited;
    for (const HANDLE handle : {handles.input, handles.output, handles.error})
        if (handle && std::find(inherited.begin(), inherited.end(), handle) == inherited.end())
            inherited.push_back(handle);

    SIZE_T list_size = 0;
    ::InitializeProcThreadAttributeList(nullptr, 1, 0, &list_size);
    std::vector<unsigned char> list_memory(list_size);
    auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(list_memory.data());
    if (!::InitializeProcThreadAttributeList(list, 1, 0, &list_size))
        return Handle();
    const bool listed = inherited.empty() ||
                        ::UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited.data(),
                                                    inherited.size() * sizeof(HANDLE), nullptr, nullptr);

    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = handles.input;
    startup.StartupInfo.hStdOutput = handles.output;
    startup.StartupInfo.hStdError = handles.error;
    startup.lpAttributeList = list;

    // A window program has no console: the tool gets none either, rather than a window flashing up.
    DWORD flags = EXTENDED_STARTUPINFO_PRESENT | CREATE_UNICODE_ENVIRONMENT;
    if (!::GetConsoleWindow())
        flags |= CREATE_NO_WINDOW;
    // Suspended until it is in the job, so that nothing it starts is left outside.
    if (job == Job::ends_with_program)
        flags |= CREATE_SUSPENDED;

    PROCESS_INFORMATION process{};
    const BOOL created = listed && ::CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr,
                                                    inherited.empty() ? FALSE : TRUE, flags, nullptr, nullptr,
                                                    &startup.StartupInfo, &process);
    // Why it failed, kept past the clean-up for the caller to name.
    const DWORD failure = created ? ERROR_SUCCESS : ::GetLastError();
    ::DeleteProcThreadAttributeList(list);
    if (!created) {
        ::SetLastError(failure);
        return Handle();
    }
    if (job == Job::ends_with_program) {
        put_in_child_job(process.hProcess);
        ::ResumeThread(process.hThread);
    }
    ::CloseHandle(process.hThread);
    return Handle(process.hProcess);
}

// The tool writes in the system's ANSI code page; the engine's text is UTF-8.
void read_until_closed(HANDLE pipe, const ChildOutputSink& sink)
{
    QStringDecoder decode(QStringDecoder::System);
    char buffer[65536];
    DWORD count = 0;
    // ERROR_BROKEN_PIPE ends it: every writer has closed its end.
    while (::ReadFile(pipe, buffer, sizeof buffer, &count, nullptr) && count > 0) {
        const QString text = decode(QByteArrayView(buffer, static_cast<qsizetype>(count)));
        if (sink && !text.isEmpty())
            sink(text.toStdString());
    }
    const QString rest = decode(QByteArrayView());
    if (sink && !rest.isEmpty())
        sink(rest.toStdString());
}

// The longest a ticking wait blocks at a time.
constexpr std::chrono::milliseconds longest_block{std::chrono::hours(1)};

// An anonymous pipe cannot be read with a time limit: it is read on a thread of its own, which
// alone calls the sink meanwhile, while this one, the waiting thread, ticks.
void read_until_closed(HANDLE pipe, const ChildOutputSink& sink, TickSchedule& schedule)
{
    if (!schedule.active()) {
        read_until_closed(pipe, sink);
        return;
    }
    std::future<void> reading = std::async(std::launch::async, [pipe, &sink] { read_until_closed(pipe, sink); });
    while (reading.wait_for(schedule.until_next(longest_block)) == std::future_status::timeout)
        schedule.tick_if_due();
    reading.get();
}

void wait_for_exit(HANDLE process, TickSchedule& schedule)
{
    if (!schedule.active()) {
        ::WaitForSingleObject(process, INFINITE);
        return;
    }
    while (::WaitForSingleObject(process, static_cast<DWORD>(schedule.until_next(longest_block).count())) ==
           WAIT_TIMEOUT)
        schedule.tick_if_due();
}

std::string system_words(DWORD error)
{
    wchar_t* words = nullptr;
    const DWORD length = ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                              FORMAT_MESSAGE_IGNORE_INSERTS,
                                          nullptr, error, 0, reinterpret_cast<wchar_t*>(&words), 0, nullptr);
    std::string text = length ? QString::fromWCharArray(words, static_cast<qsizetype>(length)).trimmed().toStdString()
                              : "error " + std::to_string(error);
    ::LocalFree(words);
    return text;
}

// A process ended by a crash exits with the exception's code (0xC0000005 for an access
// violation), one ended from outside with the code it was given.
std::string exception_words(DWORD exit_code)
{
    if ((exit_code & 0xF0000000u) != 0xC0000000u)
        return {};
    char hex[11];
    std::snprintf(hex, sizeof hex, "0x%08lX", static_cast<unsigned long>(exit_code));
    return std::string("exception ") + hex;
}

} // namespace

ChildOutcome run_child_and_wait(const std::vector<std::string>& argv, ChildOutput output,
                                const ChildOutputSink& sink, const WaitTicks& ticks)
{
    ChildOutcome outcome;
    if (argv.empty())
        return outcome;
    const bool capture_output = output != ChildOutput::discarded;
    Handle read_end;
    Handle write_end;
    if (capture_output) {
        SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
        if (!::CreatePipe(read_end.receive(), write_end.receive(), &inherit, 0) ||
            !::SetHandleInformation(read_end.get(), HANDLE_FLAG_INHERIT, 0))
            return outcome;
    }
    const Handle input = inheritable_null_device(GENERIC_READ);
    const Handle null_output = capture_output ? Handle() : inheritable_null_device(GENERIC_WRITE);
    const Handle error = inheritable_standard_error();

    const Handle process = create_process(
        argv, {input.get(), capture_output ? write_end.get() : null_output.get(), error.get()}, Job::ends_with_program);
    if (!process.get()) {
        outcome.start_problem = system_words(::GetLastError());
        return outcome;
    }
    outcome.started = true;
    note_waited_child(static_cast<long long>(::GetProcessId(process.get())));
    TickSchedule schedule(ticks);
    // Only the child may hold the write end now, or the read below would never see its end.
    write_end.reset();
    if (capture_output)
        read_until_closed(read_end.get(), sink, schedule);
    wait_for_exit(process.get(), schedule);
    DWORD exit_code = 0;
    if (::GetExitCodeProcess(process.get(), &exit_code)) {
        outcome.abnormal_end = exception_words(exit_code);
        outcome.exit_code = outcome.abnormal_end.empty() ? static_cast<int>(exit_code) : -1;
    }
    note_waited_child(0);
    return outcome;
}

bool start_child_detached(const std::vector<std::string>& argv)
{
    if (argv.empty())
        return false;
    const Handle input = inheritable_null_device(GENERIC_READ);
    const Handle output = inheritable_null_device(GENERIC_WRITE);
    const Handle error = inheritable_standard_error();
    // Closing the process handle is all it takes: Windows keeps no zombie.
    return create_process(argv, {input.get(), output.get(), error.get()}, Job::none).get() != nullptr;
}

} // namespace platform
