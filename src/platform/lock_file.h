// A file that one process at a time holds locked. The system lets go of the lock when the
// process ends, however it ends (a crash, kill -9), so a lock is never held for a program that no
// longer runs: flock on macOS and the other POSIX systems, LockFileEx on Windows.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

class LockFile {
public:
    enum class Outcome { taken, held_elsewhere, not_regular, cannot_open };

    // Opens path, creating it, without following a symbolic link and without waiting on a FIFO,
    // and tries to lock it without waiting. A lock taken through another LockFile of this same
    // process is held_elsewhere too.
    explicit LockFile(const std::filesystem::path& path);
    // Lets go of the lock; the file stays, holding what was last written.
    ~LockFile();
    LockFile(const LockFile&) = delete;
    LockFile& operator=(const LockFile&) = delete;

    Outcome outcome() const { return outcome_; }
    // The system's words when the file could not be opened or locked.
    const std::string& problem() const { return problem_; }

    // The file's bytes, read through the open file, so also while another process holds the lock;
    // nothing when it holds more than max_bytes or cannot be read.
    std::optional<std::string> read(std::uint64_t max_bytes) const;
    // Replaces the file's bytes, with the lock taken; false when they could not be written.
    bool write(std::string_view bytes);

private:
    std::intptr_t handle_ = -1;
    Outcome outcome_ = Outcome::cannot_open;
    std::string problem_;
};

long long current_process_id();

// Whether a process of that identifier runs now. A process that ended but was not yet reaped by its
// parent may still count as running for a moment.
bool process_runs(long long id);

} // namespace platform
