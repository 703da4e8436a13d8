// Whole-file reads and writes. A file that is rewritten is written to a temporary name beside
// it and then renamed over the old one, so a crash or a closed window never leaves half a file.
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

// What a rewritten file must survive besides a crash of the program.
enum class Durability {
    // A file the user keeps (a dashboard, a run's log and record): its data is on the disk
    // before it replaces the old one, so a power cut never leaves it empty.
    power_cut,
    // A working copy that the next run throws away before it reads it (the extracted packs):
    // being whole is enough, and forcing each one to the disk would cost a disk flush per file.
    program_crash,
};

// The file's bytes; throws FileError with a sentence naming the file when it cannot be read.
std::string read_file_bytes(const std::filesystem::path& path);

// Replaces the file's content whole; throws FileError when it cannot be written.
void write_file_whole(const std::filesystem::path& path, std::string_view bytes,
                      Durability durability = Durability::power_cut);

// The same for content written piece by piece to a stream, so that a large text (a run's
// record) is never held in memory whole; a stream left failed by write fails the whole write.
void write_file_whole(const std::filesystem::path& path, const std::function<void(std::ostream&)>& write,
                      Durability durability = Durability::power_cut);
