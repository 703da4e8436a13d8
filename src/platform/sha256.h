// The SHA-256 of a whole file, by the operating system's own implementation (OpenSSL's libcrypto
// on macOS and Linux, CNG on Windows), which uses the processor's SHA instructions where it has
// them: staged packs run to gigabytes, and each is hashed once per Upload.
#pragma once

#include "platform/file_read.h"

#include <filesystem>
#include <string>

namespace platform {

struct FileSha256 {
    // none, or why the file was not hashed: not a regular file (a FIFO, a device, a folder), not
    // opened, or not read to its end.
    RegularFileRead::Problem problem = RegularFileRead::Problem::none;
    std::string hex; // 64 lower-case hexadecimal digits when problem is none, else empty
};

// Streams the file in large blocks through read_regular_file_blocks: it is judged as opened, never
// waited on, and read in constant memory whatever its size.
FileSha256 file_sha256(const std::filesystem::path& file);

} // namespace platform
