// Whole regular files read on macOS and the other POSIX systems.
#include "platform/file_read.h"

#include <algorithm>
#include <cerrno>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

using Problem = RegularFileRead::Problem;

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

// The file opened for reading, or why it is not read: it is judged on what opened.
Problem open_regular(const std::filesystem::path& path, std::unique_ptr<Descriptor>& opened)
{
    // O_NONBLOCK: opening a FIFO returns at once instead of waiting for a writer; O_NOCTTY: a
    // terminal put in the file's place does not become the program's.
    opened = std::make_unique<Descriptor>(open(path.native().c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (opened->get() < 0)
        return Problem::cannot_open;
    struct stat status {};
    if (fstat(opened->get(), &status) != 0)
        return Problem::cannot_read;
    if (!S_ISREG(status.st_mode))
        return Problem::not_regular;
    return Problem::none;
}

// One read, again when a signal cut it short: the count, 0 at the end, negative on failure.
ssize_t read_some(int descriptor, char* into, std::size_t wanted)
{
    for (;;) {
        const ssize_t count = ::read(descriptor, into, wanted);
        if (count >= 0 || errno != EINTR)
            return count;
    }
}

} // namespace

RegularFileRead read_regular_file(const std::filesystem::path& path, std::uint64_t max_bytes, Beyond beyond)
{
    std::unique_ptr<Descriptor> file;
    if (const Problem problem = open_regular(path, file); problem != Problem::none)
        return {problem, {}};

    RegularFileRead read;
    char piece[64 * 1024];
    for (;;) {
        const std::uint64_t room = max_bytes - std::min<std::uint64_t>(read.bytes.size(), max_bytes);
        const std::size_t wanted = room >= sizeof piece ? sizeof piece : static_cast<std::size_t>(room + 1);
        const ssize_t count = read_some(file->get(), piece, wanted);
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

RegularFileRead::Problem read_regular_file_blocks(const std::filesystem::path& path, std::size_t block_bytes,
                                                  const std::function<void(std::string_view block)>& take)
{
    std::unique_ptr<Descriptor> file;
    if (const Problem problem = open_regular(path, file); problem != Problem::none)
        return problem;
    const std::size_t size = std::max<std::size_t>(block_bytes, 1);
    const std::unique_ptr<char[]> block(new char[size]);
    for (;;) {
        const ssize_t count = read_some(file->get(), block.get(), size);
        if (count < 0)
            return Problem::cannot_read;
        if (count == 0)
            return Problem::none;
        take(std::string_view(block.get(), static_cast<std::size_t>(count)));
    }
}

} // namespace platform
