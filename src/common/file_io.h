// Whole-file reads and writes. A file the user keeps (a dashboard, a run's record) is
// written to a temporary name beside it, forced to the disk and then renamed over the old one,
// so neither a crash nor a power cut ever leaves half a file or an empty one.
#pragma once

#include <filesystem>
#include <functional>
#include <iosfwd>
#include <stdexcept>
#include <string>
#include <string_view>

class FileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The file's bytes; throws FileError with a sentence naming the file when it cannot be read.
std::string read_file_bytes(const std::filesystem::path& path);

// Replaces the file's content whole; throws FileError when it cannot be written.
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
