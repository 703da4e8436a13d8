// Whole regular files read on macOS and the other POSIX systems.
#include "platform/file_read.h"

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

class Descriptor {
public:
    explicit Descriptor(int descriptor) : descriptor_(descriptor) {}
    ~Descriptor()
    {
        if (descriptor_ >= 0)
            close(descriptor_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return descriptor_; }

private:
    int descriptor_;
};

} // namespace

RegularFileRead read_regular_file(const std::filesystem::path& path, std::uint64_t max_bytes, Beyond beyond)
{
    using Problem = RegularFileRead::Problem;
    // O_NONBLOCK: opening a FIFO returns at once instead of waiting for a writer; O_NOCTTY: a
    // terminal put in the file's place does not become the program's.
    const Descriptor file(open(path.native().c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (file.get() < 0)
        return {Problem::cannot_open, {}};
    struct stat status {};
    if (fstat(file.get(), &status) != 0)
        return {Problem::cannot_read, {}};
    if (!S_ISREG(status.st_mode))
        return {Problem::not_regular, {}};

    RegularFileRead read;
    char piece[64 * 1024];
    for (;;) {
        const std::uint64_t room = max_bytes - std::min<std::uint64_t>(read.bytes.size(), max_bytes);
        const std::size_t wanted = room >= sizeof piece ? sizeof piece : static_cast<std::size_t>(room + 1);
        const ssize_t count = ::read(file.get(), piece, wanted);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            return {Problem::cannot_read, {}};
        if (count == 0)
            return read;
        read.bytes.append(piece, static_cast<std::size_t>(count));
        if (read.bytes.size() > max_bytes && beyond == Beyond::left_unread) {
            read.bytes.resize(static_cast<std::size_t>(max_bytes));
            return read;
        }
        if (read.bytes.size() > max_bytes)
            return {Problem::too_large, {}};
    }
}

} // namespace platform
