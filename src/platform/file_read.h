// Reading a whole file that must be a regular one, judged on the opened file itself: a name
// looked at as a regular file and then swapped for a FIFO or a device is refused, never waited on
// or read without end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace platform {

struct RegularFileRead {
    enum class Problem { none, cannot_open, not_regular, too_large, cannot_read };
    Problem problem = Problem::none;
    std::string bytes; // the whole file when problem is none
};

// What lies past max_bytes: a file too large to be read, or the part not needed.
enum class Beyond { too_large, left_unread };

// Opens without waiting (a FIFO without a writer would block an ordinary open), checks that
// what opened is a regular file, and reads it up to max_bytes; one byte more is too_large,
// unless only the file's start is wanted (the first max_bytes bytes then, and bytes holds them).
RegularFileRead read_regular_file(const std::filesystem::path& path, std::uint64_t max_bytes,
                                  Beyond beyond = Beyond::too_large);

// The same file, opened and judged the same way, handed to take block by block from its start to
// its end, each block at most block_bytes: a file of any size passes through that much memory.
// Problem::too_large is never the answer; what take was handed before a cannot_read is not the
// whole file.
RegularFileRead::Problem read_regular_file_blocks(const std::filesystem::path& path, std::size_t block_bytes,
                                                  const std::function<void(std::string_view block)>& take);

} // namespace platform
