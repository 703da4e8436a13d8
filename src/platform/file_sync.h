// Forcing a file's data out of the system's caches onto the disk, so that a file renamed into
// place after a write is never found empty or short after a power cut.
#pragma once

#include <filesystem>
#include <system_error>

namespace platform {

// Flushes the written data of an existing, closed file to the disk. Returns the system's error
// when it could not.
std::error_code flush_file_to_disk(const std::filesystem::path& file);

} // namespace platform
