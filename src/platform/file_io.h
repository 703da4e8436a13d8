// Whole-file reads and writes. A file the user keeps (a dashboard, a run's record) is
// written to a temporary name beside it, forced to the disk and then renamed over the old one,
// so neither a crash nor a power cut ever leaves half a file or an empty one.
// Only regular files are read or replaced whole: a FIFO would block, a device (/dev/zero) read
// without end, and a rename would put a file in the place of a device node, socket or link.
#pragma once

#include <cstdint>
#include <filesystem>
#include <limits>
#include <optional>
#include <functional>
#include <iosfwd>
#include <stdexcept>
#include <string>
#include <string_view>

class FileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Why the path is no file to read or replace whole ("is a FIFO", "is a symbolic link to a
// folder", ...), following symbolic links; nothing for a regular file or a link to one, and
// nothing when nothing is there.
std::optional<std::string> not_a_regular_file(const std::filesystem::path& path);

// Where a whole write of path goes: path itself, or for a symbolic link the file it leads to,
// which is written through so that the link stays. Throws FileError naming the path when that
// is neither a regular file nor free (a FIFO, device, socket or folder is never replaced).
std::filesystem::path whole_write_target(const std::filesystem::path& path);

// The file's bytes; throws FileError with a sentence naming the file when it cannot be read,
// is not a regular file, or holds more than max_bytes (found while reading, never by reading on).
std::string read_file_bytes(const std::filesystem::path& path,
                            std::uint64_t max_bytes = std::numeric_limits<std::uint64_t>::max());
// The file's first max_bytes bytes (all of a shorter file), the rest left unread; throws FileError
// as read_file_bytes does when it cannot be read or is not a regular file.
std::string read_file_start(const std::filesystem::path& path, std::uint64_t max_bytes);

// Removes what a crashed write of this program's own may have left at a temporary name, unless
// it is a folder: a FIFO there would block the next open for writing.
void remove_leftover_temporary(const std::filesystem::path& temporary);

// Replaces the file's content whole (see whole_write_target); throws FileError when it cannot
// be written.
void write_file_whole(const std::filesystem::path& path, std::string_view bytes);

// The same for content written piece by piece to a stream, so that a large text (a run's
// record) is never held in memory whole; a stream left failed by write fails the whole write.
void write_file_whole(const std::filesystem::path& path, const std::function<void(std::ostream&)>& write);

// Rewrites a working copy that the next run throws away before it reads it (an extracted pack
// file): overwritten from its start and cut to its new length. Neither a flush nor a temporary
// file is worth its cost there, and a file renamed over another or truncated to nothing is
// written out at once by some file systems (their guard for programs that forget to flush).
// A failure part way leaves a broken copy, which only the next extraction reads, to replace it.
// Throws FileError when the file is missing or cannot be written.
void rewrite_file_in_place(const std::filesystem::path& path, std::string_view bytes);
