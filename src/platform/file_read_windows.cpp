// Whole regular files read on Windows.
#include "platform/file_read.h"

#include <algorithm>

#include <windows.h>

namespace platform {

RegularFileRead read_regular_file(const std::filesystem::path& path, std::uint64_t max_bytes, Beyond beyond)
{
    using Problem = RegularFileRead::Problem;
    // The path is UTF-16, so every name opens; a folder does not open without backup semantics.
    const HANDLE file = CreateFileW(path.native().c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return {Problem::cannot_open, {}};
    struct Closer {
        HANDLE handle;
        ~Closer() { CloseHandle(handle); }
    } closer{file};
    // A device name (CON, NUL, COM1) in any folder opens the device: only a disk file is read.
    if (GetFileType(file) != FILE_TYPE_DISK)
        return {Problem::not_regular, {}};

    RegularFileRead read;
    char piece[64 * 1024];
    for (;;) {
        const std::uint64_t room = max_bytes - std::min<std::uint64_t>(read.bytes.size(), max_bytes);
        const DWORD wanted = room >= sizeof piece ? static_cast<DWORD>(sizeof piece) : static_cast<DWORD>(room + 1);
        DWORD count = 0;
        if (!ReadFile(file, piece, wanted, &count, nullptr))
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

} // namespace platform
