// Locked files on Windows: LockFileEx on one byte far past any content, so that the content itself
// stays readable by the process that is refused; Windows lets go of the lock when the handle
// closes, so also when the process is ended.
#include "platform/lock_file.h"

#include <windows.h>

#include <algorithm>

namespace platform {

namespace {

HANDLE handle_of(std::intptr_t handle)
{
    return reinterpret_cast<HANDLE>(handle);
}

// The locked byte: beyond any real content, so that no read or write of the content meets it.
constexpr DWORD locked_offset_high = 0x7FFFFFFF;

std::string system_words(DWORD error)
{
    wchar_t* text = nullptr;
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0,
        reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string words = "Windows error " + std::to_string(error);
    if (length > 0 && text) {
        const int size = ::WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), nullptr, 0, nullptr, nullptr);
        std::string utf8(static_cast<std::size_t>(std::max(size, 0)), '\0');
        ::WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), utf8.data(), size, nullptr, nullptr);
        while (!utf8.empty() && (utf8.back() == '\n' || utf8.back() == '\r' || utf8.back() == '.'))
            utf8.pop_back();
        words = utf8;
    }
    if (text)
        ::LocalFree(text);
    return words;
}

OVERLAPPED locked_range()
{
    OVERLAPPED range{};
    range.Offset = 0;
    range.OffsetHigh = locked_offset_high;
    return range;
}

} // namespace

LockFile::LockFile(const std::filesystem::path& path)
{
    // No FILE_SHARE_DELETE: the file cannot be removed or renamed while a run has it open.
    // FILE_FLAG_OPEN_REPARSE_POINT: a link in the file's place is opened itself, and refused below.
    const HANDLE file = ::CreateFileW(path.native().c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                      nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT,
                                      nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        problem_ = system_words(::GetLastError());
        return;
    }
    handle_ = reinterpret_cast<std::intptr_t>(file);
    BY_HANDLE_FILE_INFORMATION information{};
    if (::GetFileType(file) != FILE_TYPE_DISK || !::GetFileInformationByHandle(file, &information) ||
        (information.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
        outcome_ = Outcome::not_regular;
        return;
    }
    OVERLAPPED range = locked_range();
    if (::LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &range)) {
        outcome_ = Outcome::taken;
        return;
    }
    const DWORD error = ::GetLastError();
    if (error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING)
        outcome_ = Outcome::held_elsewhere;
    else
        problem_ = system_words(error);
}

LockFile::~LockFile()
{
    if (handle_ == -1)
        return;
    if (outcome_ == Outcome::taken) {
        OVERLAPPED range = locked_range();
        ::UnlockFileEx(handle_of(handle_), 0, 1, 0, &range);
    }
    ::CloseHandle(handle_of(handle_));
}

std::optional<std::string> LockFile::read(std::uint64_t max_bytes) const
{
    if (handle_ == -1 || outcome_ == Outcome::not_regular)
        return std::nullopt;
    std::string bytes;
    char piece[4096];
    for (;;) {
        const std::uint64_t room = max_bytes - std::min<std::uint64_t>(bytes.size(), max_bytes);
        const DWORD wanted = room >= sizeof piece ? DWORD{sizeof piece} : static_cast<DWORD>(room + 1);
        OVERLAPPED at{};
        at.Offset = static_cast<DWORD>(bytes.size() & 0xFFFFFFFFu);
        at.OffsetHigh = static_cast<DWORD>(static_cast<std::uint64_t>(bytes.size()) >> 32);
        DWORD count = 0;
        if (!::ReadFile(handle_of(handle_), piece, wanted, &count, &at))
            return ::GetLastError() == ERROR_HANDLE_EOF ? std::optional<std::string>(bytes) : std::nullopt;
        if (count == 0)
            return bytes;
        bytes.append(piece, count);
        if (bytes.size() > max_bytes)
            return std::nullopt;
    }
}

bool LockFile::write(std::string_view bytes)
{
    if (outcome_ != Outcome::taken)
        return false;
    const HANDLE file = handle_of(handle_);
    LARGE_INTEGER start{};
    if (!::SetFilePointerEx(file, start, nullptr, FILE_BEGIN) || !::SetEndOfFile(file))
        return false;
    std::size_t written = 0;
    while (written < bytes.size()) {
        const DWORD wanted = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - written, 1u << 20));
        DWORD count = 0;
        if (!::WriteFile(file, bytes.data() + written, wanted, &count, nullptr) || count == 0)
            return false;
        written += count;
    }
    return true;
}

long long current_process_id()
{
    return static_cast<long long>(::GetCurrentProcessId());
}

bool process_runs(long long id)
{
    if (id <= 0 || id > 0xFFFFFFFFll)
        return false;
    const HANDLE process = ::OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(id));
    if (!process)
        // Another user's process cannot be opened, but it runs.
        return ::GetLastError() == ERROR_ACCESS_DENIED;
    const bool running = ::WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
    ::CloseHandle(process);
    return running;
}

} // namespace platform
