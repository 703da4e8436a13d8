// Flushing a file to disk on Windows.
#include "platform/file_sync.h"

#include <windows.h>

namespace platform {

std::error_code flush_file_to_disk(const std::filesystem::path& file)
{
    // FlushFileBuffers needs a handle with write access; the path is UTF-16, so every name opens.
    const HANDLE handle = CreateFileW(file.native().c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return {static_cast<int>(GetLastError()), std::system_category()};
    std::error_code result;
    if (!FlushFileBuffers(handle))
        result = {static_cast<int>(GetLastError()), std::system_category()};
    CloseHandle(handle);
    return result;
}

} // namespace platform
