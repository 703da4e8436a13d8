// Flushing a file to disk on macOS and the other POSIX systems.
#include "platform/file_sync.h"

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

namespace platform {

namespace {

int sync_descriptor(int descriptor)
{
#ifdef F_FULLFSYNC
    // macOS: fsync only hands the data to the drive, whose own cache may still lose it.
    if (fcntl(descriptor, F_FULLFSYNC) == 0)
        return 0;
#endif
    return fsync(descriptor);
}

} // namespace

std::error_code flush_file_to_disk(const std::filesystem::path& file)
{
    const int descriptor = open(file.native().c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
        return {errno, std::generic_category()};
    std::error_code result;
    while (sync_descriptor(descriptor) != 0) {
        if (errno != EINTR) {
            result = {errno, std::generic_category()};
            break;
        }
    }
    close(descriptor);
    return result;
}

} // namespace platform
