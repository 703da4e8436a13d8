// Locked files on macOS and the other POSIX systems: flock, which the kernel lets go of when the
// last descriptor of the open file closes, so also when the process is killed.
#include "platform/lock_file.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

int descriptor_of(std::intptr_t handle)
{
    return static_cast<int>(handle);
}

} // namespace

LockFile::LockFile(const std::filesystem::path& path)
{
    // O_NOFOLLOW: a link put in the file's place is refused, not locked and written through;
    // O_NONBLOCK: a FIFO there opens at once instead of waiting for a writer.
    const int descriptor =
        ::open(path.native().c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0644);
    if (descriptor < 0) {
        outcome_ = errno == ELOOP ? Outcome::not_regular : Outcome::cannot_open;
        problem_ = std::strerror(errno);
        return;
    }
    handle_ = descriptor;
    struct stat status {};
    if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
        outcome_ = Outcome::not_regular;
        return;
    }
    int locked = 0;
    do
        locked = ::flock(descriptor, LOCK_EX | LOCK_NB);
    while (locked != 0 && errno == EINTR);
    if (locked == 0)
        outcome_ = Outcome::taken;
    else if (errno == EWOULDBLOCK)
        outcome_ = Outcome::held_elsewhere;
    else
        problem_ = std::strerror(errno);
}

LockFile::~LockFile()
{
    if (handle_ >= 0)
        ::close(descriptor_of(handle_));
}

std::optional<std::string> LockFile::read(std::uint64_t max_bytes) const
{
    if (handle_ < 0 || outcome_ == Outcome::not_regular)
        return std::nullopt;
    std::string bytes;
    char piece[4096];
    for (;;) {
        const std::uint64_t room = max_bytes - std::min<std::uint64_t>(bytes.size(), max_bytes);
        const std::size_t wanted = room >= sizeof piece ? sizeof piece : static_cast<std::size_t>(room + 1);
        const ssize_t count = ::pread(descriptor_of(handle_), piece, wanted, static_cast<off_t>(bytes.size()));
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            return std::nullopt;
        if (count == 0)
            return bytes;
        bytes.append(piece, static_cast<std::size_t>(count));
        if (bytes.size() > max_bytes)
            return std::nullopt;
    }
}

bool LockFile::write(std::string_view bytes)
{
    if (outcome_ != Outcome::taken)
        return false;
    const int descriptor = descriptor_of(handle_);
    if (::ftruncate(descriptor, 0) != 0)
        return false;
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t count =
            ::pwrite(descriptor, bytes.data() + written, bytes.size() - written, static_cast<off_t>(written));
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return false;
        written += static_cast<std::size_t>(count);
    }
    return true;
}

long long current_process_id()
{
    return static_cast<long long>(::getpid());
}

bool process_runs(long long id)
{
    if (id <= 0 || id != static_cast<long long>(static_cast<pid_t>(id)))
        return false;
    // EPERM: it runs, as another user's process.
    return ::kill(static_cast<pid_t>(id), 0) == 0 || errno == EPERM;
}

} // namespace platform
