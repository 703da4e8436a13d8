// Whole regular files read on Windows.
#include "platform/file_read.h"

#include <algorithm>
#include <memory>

#include <windows.h>

namespace platform {

namespace {

using Problem = RegularFileRead::Problem;

class Handle {
public:
    explicit Handle(HANDLE handle) : handle_(handle) {}
    ~Handle()
    {
        if (handle_ != INVALID_HANDLE_VALUE)
            CloseHandle(handle_);
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    HANDLE get() const { return handle_; }

private:
    HANDLE handle_;
};

// The file opened for reading, or why it is not read: it is judged on what opened.
Problem open_regular(const std::filesystem::path& path, std::unique_ptr<Handle>& opened)
{
    // The path is UTF-16, so every name opens; a folder does not open without backup semantics.
    opened = std::make_unique<Handle>(CreateFileW(path.native().c_str(), GENERIC_READ,
                                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (opened->get() == INVALID_HANDLE_VALUE)
        return Problem::cannot_open;
    // A device name (CON, NUL, COM1) in any folder opens the device: only a disk file is read.
    if (GetFileType(opened->get()) != FILE_TYPE_DISK)
        return Problem::not_regular;
    return Problem::none;
}

} // namespace

RegularFileRead read_regular_file(const std::filesystem::path& path, std::uint64_t max_bytes, Beyond beyond)
{
    std::unique_ptr<Handle> file;
    if (const Problem problem = open_regular(path, file); problem != Problem::none)
        return {problem, {}};

    RegularFileRead read;
    char piece[64 * 1024];
    for (;;) {
        const std::uint64_t room = max_bytes - std::min<std::uint64_t>(read.bytes.size(), max_bytes);
        const DWORD wanted = room >= sizeof piece ? static_cast<DWORD>(sizeof piece) : static_cast<DWORD>(room + 1);
        DWORD count = 0;
        if (!ReadFile(file->get(), piece, wanted, &count, nullptr))
            return {Problem::cannot_read, {}};
        if (count == 0)
            return read;
        read.bytes.append(piece, count);
        if (read.bytes.size() > max_bytes && beyond == Beyond::left_unread) {
            read.bytes.resize(static_cast<std::size_t>(max_bytes));
            return read;
        }
        if (read.bytes.size() > max_bytes)
            return {Problem::too_large, {}};
    }
}

RegularFileRead::Problem read_regular_file_blocks(const std::filesystem::path& path, std::size_t block_bytes,
                                                  const std::function<void(std::string_view block)>& take)
{
    std::unique_ptr<Handle> file;
    if (const Problem problem = open_regular(path, file); problem != Problem::none)
        return problem;
    // One ReadFile takes at most a DWORD's worth.
    const DWORD size = static_cast<DWORD>(std::clamp<std::size_t>(block_bytes, 1, 1u << 30));
    const std::unique_ptr<char[]> block(new char[size]);
    for (;;) {
        DWORD count = 0;
        if (!ReadFile(file->get(), block.get(), size, &count, nullptr))
            return Problem::cannot_read;
        if (count == 0)
            return Problem::none;
        take(std::string_view(block.get(), count));
    }
}

} // namespace platform
